#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "support_detail.h"

extern char** environ;

#ifndef KIV_XCLIENT_PATH
#define KIV_XCLIENT_PATH "kiv_xclient"
#endif

namespace kiv::test {

std::string detail::XClientPath() {
  const char* override_path = std::getenv("KIV_XCLIENT");
  return override_path && *override_path ? override_path : KIV_XCLIENT_PATH;
}

namespace {

using namespace detail;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> BuildEnv(const Env& set, const std::vector<std::string>& unset) {
  auto replaced = [&](std::string_view name) {
    for (const auto& [k, v] : set)
      if (k == name) return true;
    for (const auto& k : unset)
      if (k == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    if (!replaced(kv.substr(0, kv.find('=')))) env.emplace_back(kv);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// argv[0] searched on PATH with the child's environment, so that a missing program fails at
// once, in the caller, rather than as an exit code of the exec helper.
std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& kv : env)
    if (kv.rfind("PATH=", 0) == 0) path = kv.substr(5);
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

// Starts argv in a new process group, with default signal dispositions and an empty signal
// mask (whatever the test process blocks or ignores) and only the mapped descriptors open.
//
// posix_spawn, not fork: it reports a failed exec itself, where fork needs a pipe that the exec
// closes, and SDL forks children of its own that never exec (its X11 message box); one forked
// at the wrong moment inherits that pipe and the wait for its EOF never ends. The child is
// started through "kiv_xclient exec", which asks for SIGTERM when the thread that started it
// dies and then execs the program: a test killed at its timeout takes its servers with it
// instead of leaving them running on the machine.
int Spawn(const std::vector<std::string>& argv, const Env& set_env, const std::vector<std::string>& unset_env,
          const std::vector<std::pair<int, int>>& fds, pid_t* pid) {
  if (argv.empty()) return EINVAL;
  std::vector<std::string> env = BuildEnv(set_env, unset_env);
  const std::string program = ResolveProgram(argv.front(), env);
  if (program.empty()) return ENOENT;
  std::vector<std::string> args = {XClientPath(), "exec", std::to_string(getpid()), program};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> c_args = CStrings(args);
  std::vector<char*> c_env = CStrings(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int highest = 2;
  for (const auto& [from, to] : fds) {
    posix_spawn_file_actions_adddup2(&actions, from, to);  // sources are all above 63
    highest = std::max(highest, to);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  int rc = posix_spawn(pid, c_args[0], &actions, &attr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps pid, which has been sent SIGKILL; a process in uninterruptible sleep can take a while.
bool ReapWithin(pid_t pid, milliseconds limit, int* status) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    SleepMs(2);
  }
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, milliseconds timeout, const Env& extra_env) {
  RunOptions o;
  o.argv = argv;
  o.timeout = timeout;
  o.set_env = extra_env;
  return Run(o);
}

RunResult Run(const RunOptions& options) {
  RunResult result;
  Fd out_r, out_w, err_r, err_w;
  Fd null_in(HighFd(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!MakePipe(out_r, out_w) || !MakePipe(err_r, err_w) || null_in.get() < 0) {
    result.exit_code = 127;
    result.err = ErrnoText("pipe");
    return result;
  }
  pid_t pid = 0;
  int rc = Spawn(options.argv, options.set_env, options.unset_env,
                 {{null_in.get(), 0}, {out_w.get(), 1}, {err_w.get(), 2}}, &pid);
  out_w.Reset();
  err_w.Reset();
  null_in.Reset();
  if (rc != 0) {
    result.exit_code = 127;
    result.err = "cannot start " + (options.argv.empty() ? std::string("(nothing)") : options.argv.front()) + ": " +
                 std::strerror(rc);
    return result;
  }
  fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
  fcntl(err_r.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + options.timeout;
  const int slice = options.while_waiting ? 5 : 50;
  bool exited = false;
  int status = 0;
  Clock::time_point exited_at{};
  std::string* sinks[2] = {&result.out, &result.err};
  Fd* fds[2] = {&out_r, &err_r};
  for (;;) {
    pollfd p[2];
    nfds_t n = 0;
    int index[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i]->get() >= 0) {
        index[n] = i;
        p[n++] = {fds[i]->get(), POLLIN, 0};
      }
    }
    poll(n ? p : nullptr, n, slice);
    for (nfds_t k = 0; k < n; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = index[k];
      char buf[65536];
      for (;;) {
        ssize_t got = read(fds[i]->get(), buf, sizeof buf);
        if (got > 0) {
          sinks[i]->append(buf, static_cast<size_t>(got));
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) fds[i]->Reset();
        break;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      exited_at = Clock::now();
    }
    if (options.while_waiting) options.while_waiting();
    const bool drained = out_r.get() < 0 && err_r.get() < 0;
    // A child that left a daemon holding its pipes (xclip -i does) still counts as done.
    if (exited && (drained || Clock::now() - exited_at > milliseconds(200))) break;
    if (!exited && Clock::now() >= deadline) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      if (!ReapWithin(pid, milliseconds(5000), &status)) {
        result.exit_code = -1;
        return result;
      }
      exited = true;
      break;
    }
  }
  result.exit_code = ExitCode(status);
  return result;
}

std::string Describe(const std::vector<std::string>& argv, const RunResult& r) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
  s += r.timed_out ? ": timed out" : ": exit " + std::to_string(r.exit_code);
  if (!r.err.empty()) s += ", stderr: " + Trim(r.err.substr(0, 2000));
  return s;
}

std::unique_ptr<Process> Process::Start(const ProcessOptions& options, std::string* why) {
  auto open_log = [](const std::string& path) {
    if (path.empty()) return HighFd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    return HighFd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  };
  Fd null_in(HighFd(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  Fd out(open_log(options.stdout_path));
  Fd err(options.stderr_path == options.stdout_path ? -1 : open_log(options.stderr_path));
  const int err_fd = err.get() >= 0 ? err.get() : out.get();
  if (null_in.get() < 0 || out.get() < 0 || err_fd < 0) {
    SetWhy(why, ErrnoText("open log"));
    return nullptr;
  }
  std::vector<std::pair<int, int>> fds = {{null_in.get(), 0}, {out.get(), 1}, {err_fd, 2}};
  std::vector<std::unique_ptr<Fd>> copies;  // high copies, so no mapping overwrites a source
  for (const auto& [from, to] : options.fds) {
    copies.push_back(std::make_unique<Fd>(fcntl(from, F_DUPFD_CLOEXEC, 64)));
    if (copies.back()->get() < 0) {
      SetWhy(why, ErrnoText("dup"));
      return nullptr;
    }
    fds.emplace_back(copies.back()->get(), to);
  }
  pid_t pid = 0;
  int rc = Spawn(options.argv, options.set_env, options.unset_env, fds, &pid);
  if (rc != 0) {
    SetWhy(why, "cannot start " + (options.argv.empty() ? std::string("(nothing)") : options.argv.front()) + ": " +
                    std::strerror(rc));
    return nullptr;
  }
  return std::unique_ptr<Process>(new Process(pid));
}

Process::~Process() { Stop(); }

// The child is only looked at, never reaped, until Stop: while it stays a zombie its PID, and
// so its process group's ID, cannot be reused by an unrelated process we would then signal.
bool Process::Alive() {
  if (reaped_) return false;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    reaped_ = true;  // not our child any more: somebody else reaped it
    return false;
  }
  return info.si_pid == 0;
}

std::optional<int> Process::Wait(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Alive()) {
    if (Clock::now() >= deadline) return std::nullopt;
    SleepMs(2);
  }
  return Stop();
}

int Process::Stop(milliseconds grace) {
  if (reaped_) return exit_code_;
  if (Alive()) {
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    auto deadline = Clock::now() + grace;
    while (Alive() && Clock::now() < deadline) SleepMs(2);
  }
  if (reaped_) return exit_code_;
  // Whatever is left of the group (helpers the child started, or the child itself if it
  // ignored SIGTERM) goes now, while the unreaped leader still holds the group's ID.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  if (ReapWithin(pid_, milliseconds(5000), &status)) exit_code_ = ExitCode(status);
  reaped_ = true;
  return exit_code_;
}

std::unique_ptr<TempDir> TempDir::Create(const std::string& prefix, std::string* why) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(templ.data())) {  // mkdtemp makes it 0700
    SetWhy(why, ErrnoText("mkdtemp"));
    return nullptr;
  }
  return std::unique_ptr<TempDir>(new TempDir(templ));
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) { return Tail(path, std::string::npos / 2); }

bool WaitForFileText(const std::string& path, const std::string& text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    SleepMs(20);
  }
  return false;
}

}  // namespace kiv::test
