// Processes for tests: short-lived tools run to completion, long-running children ended by
// PID, and private directories. Nothing here knows about displays.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::test {

using Env = std::vector<std::pair<std::string, std::string>>;

struct RunResult {
  int exit_code = -1;  // exit status; 128+N when killed by signal N; 127 when it could not start
  bool timed_out = false;
  std::string out, err;
};

struct RunOptions {
  std::vector<std::string> argv;
  std::chrono::milliseconds timeout{5000};
  Env set_env;
  std::vector<std::string> unset_env;
  // Called every few milliseconds while the child runs: a test whose own SDL window must answer
  // the child (a clipboard read, a drop) pumps its events here.
  std::function<void()> while_waiting;
};

// Runs argv (looked up on PATH) with stdin from /dev/null, in its own process group, and
// collects both outputs. On timeout the whole group gets SIGKILL.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, const Env& extra_env = {});
RunResult Run(const RunOptions& options);

// "cmd args: exit 1, stderr: ..." for failure messages.
std::string Describe(const std::vector<std::string>& argv, const RunResult& result);

struct ProcessOptions {
  std::vector<std::string> argv;
  Env set_env;
  std::vector<std::string> unset_env;
  std::string stdout_path, stderr_path;  // empty: /dev/null; both the same file is fine
  std::vector<std::pair<int, int>> fds;  // {fd here, fd number in the child}
};

// A long-running child in its own process group. Stop() (and the destructor) signal that group
// only: SIGTERM, then SIGKILL after the grace period; then the child is reaped. The child also
// gets SIGTERM if the thread that started it dies (a test killed at its timeout), so start it
// from a thread that outlives it: normally the test's main thread.
class Process {
 public:
  static std::unique_ptr<Process> Start(const ProcessOptions& options, std::string* why = nullptr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Alive();
  // Waits for the child to end by itself; its exit code (as in RunResult) or nullopt on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Idempotent. Returns the exit code as in RunResult, or -1 if it could not be reaped.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// The whole file as it is now; empty if it cannot be read.
std::string ReadFile(const std::string& path);
// Waits until the file at `path` holds `text` (a child's output growing as it runs).
bool WaitForFileText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout);

// A private directory (mode 0700) removed with everything in it on destruction.
class TempDir {
 public:
  static std::unique_ptr<TempDir> Create(const std::string& prefix, std::string* why = nullptr);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace kiv::test
