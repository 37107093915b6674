// The checker's parent: starts the child, reads its records, times each step and ends the
// child, one way per platform.
#include "host/check_parent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "host/check.h"
#include "host/check_child.h"
#include "host/check_records.h"
#include "host/module_loader.h"

namespace kiv::host {
namespace {

std::string OutOfMemoryText() { return fmt::format("ran out of memory (the child may use {} MiB)", kChildMemoryMiB); }

// The two time-outs of an isolated check: each step's, restarted by the child's next progress,
// and the whole check's, which no progress moves.
class CheckDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CheckDeadlines(const CheckOptions& options)
      : options_(options),
        step_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout_seconds))),
        overall_(Clock::now() +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.deadline_seconds))),
        step_end_(Clock::now() + step_) {}
  void Progressed() { step_end_ = Clock::now() + step_; }
  // The verdict's words once a time-out has passed; empty before.
  [[nodiscard]] std::string Expired() const {
    const auto now = Clock::now();
    if (now >= overall_) return fmt::format("timed out after {:g} s in all", options_.deadline_seconds);
    if (now >= step_end_) return fmt::format("timed out after {:g} s", options_.timeout_seconds);
    return {};
  }
  // Until the nearer of the two.
  [[nodiscard]] long long MillisecondsLeft() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::min(step_end_, overall_) - Clock::now()).count();
  }

 private:
  const CheckOptions& options_;
  Clock::duration step_;
  Clock::time_point overall_;
  Clock::time_point step_end_;
};

}  // namespace
}  // namespace kiv::host

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kiv::host {
namespace {

// One argument quoted the way CommandLineToArgvW and the C runtime split a command line.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The path's short form when it is longer than MAX_PATH and the file system has one.
std::wstring Shortened(const std::filesystem::path& path) {
  std::wstring full = path.wstring();
  if (full.size() < MAX_PATH) return full;
  const DWORD n = GetShortPathNameW(full.c_str(), nullptr, 0);
  if (n == 0) return full;
  std::wstring shorter(n, L'\0');
  const DWORD written = GetShortPathNameW(full.c_str(), shorter.data(), n);
  if (written == 0 || written >= n) return full;
  shorter.resize(written);
  return shorter;
}

// The checks in this process, printed as they are made, when no child can be started: with the
// verdicts the child would get. A crash ends the process with "crashed (exception 0x...)", a
// step or the whole check that takes too long with "timed out ...", each naming the check.
class Unisolated final : public CheckReport {
 public:
  explicit Unisolated(const CheckOptions& options) : options_(options) {}
  void Begin(std::string_view what) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    during_ = what;
    step_ = Clock::now();
  }
  void Line(const CheckLine& line) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    PrintLine(line);
    (line.passed ? passed_ : failed_) += 1;
  }
  void Note(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::printf("note  %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  }
  int Summary() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return PrintSummary();
  }
  // Ends the process with the verdict `how` for the check under way.
  [[noreturn]] void EndDuring(const std::string& how) {
    // The crashing thread may be the one that holds the lock: it is not waited for.
    const bool locked = mutex_.try_lock();
    std::printf("FAIL  %s during: %s\n", how.c_str(), during_.empty() ? "starting the check" : during_.c_str());
    ++failed_;
    PrintSummary();
    if (locked) mutex_.unlock();
    TerminateProcess(GetCurrentProcess(), 1);
    std::_Exit(1);
  }
  // Watches the time-outs from a thread of its own until the checks are done.
  void Watch(const std::atomic<bool>& done) {
    const auto start = Clock::now();
    const auto step = std::chrono::duration<double>(options_.timeout_seconds);
    const auto overall = std::chrono::duration<double>(options_.deadline_seconds);
    while (!done) {
      Sleep(10);
      std::string how;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto now = Clock::now();
        if (now - start >= overall) {
          how = fmt::format("timed out after {:g} s in all", options_.deadline_seconds);
        } else if (!during_.empty() && now - step_ >= step) {
          how = fmt::format("timed out after {:g} s", options_.timeout_seconds);
        }
      }
      if (!how.empty() && !done) EndDuring(how);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  int PrintSummary() {
    std::printf("%zu passed, %zu failed\n", passed_, failed_);
    std::fflush(stdout);
    return failed_ == 0 && passed_ > 0 ? 0 : 1;
  }
  const CheckOptions& options_;
  std::mutex mutex_;
  std::string during_;
  Clock::time_point step_ = Clock::now();
  std::size_t passed_ = 0;
  std::size_t failed_ = 0;
};

Unisolated* g_unisolated = nullptr;

LONG WINAPI EndWithCrashVerdict(EXCEPTION_POINTERS* exception) {
  g_unisolated->EndDuring(fmt::format("crashed (exception 0x{:08X})", exception->ExceptionRecord->ExceptionCode));
}

int RunUnisolated(const std::filesystem::path& file, const CheckOptions& options) {
  Unisolated report(options);
  g_unisolated = &report;
  // Wine ignores the error mode and starts its debugger: the filter has the last word.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndWithCrashVerdict);
  std::atomic<bool> done{false};
  std::thread watchdog([&] { report.Watch(done); });
  CheckModule(file, report);
  done = true;
  watchdog.join();
  return report.Summary();
}

std::string HowItEnded(DWORD code) {
  if (code >= 0xC0000000u) return fmt::format("crashed (exception 0x{:08X})", code);
  return fmt::format("exited (code {})", code);
}

// A job for the child and everything it starts: ended together when the check is over or when
// this process ends, the child's memory limited.
HANDLE MakeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = kChildMemoryMiB << 20;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Reads what the pipe holds now, without waiting; false once it is closed.
bool ReadAvailable(HANDLE pipe, records::RecordReader& reader) {
  for (int reads = 0; reads < 256; ++reads) {  // a bound: a process left behind may go on writing
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) || got == 0) return false;
    reader.Feed(std::string_view(buffer, got));
    if (reader.Broken()) return true;
  }
  return true;
}

}  // namespace

int RunIsolatedCheck(const std::filesystem::path& file, const CheckOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    std::printf("FAIL  starting the check: CreatePipe failed (Windows error %lu)\n", GetLastError());
    return 1;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // The child's standard handles are ours: the module's output is its own, and the records go on
  // the pipe alone, named to the child by its handle.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A program in a folder longer than MAX_PATH is started by its short name or, where there is
  // none, by its extended-length name, in a folder that is short: the module's path is whole.
  std::error_code ec;
  std::filesystem::path module = std::filesystem::absolute(file, ec);
  if (ec) module = file;
  const std::wstring arguments = L" check --isolated-child " + std::to_wstring(reinterpret_cast<uintptr_t>(write_end)) +
                                 L" " + Quote(module.wstring());
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  BOOL started = FALSE;
  for (const std::wstring& self : {Shortened(options.self), L"\\\\?\\" + options.self.wstring()}) {
    std::wstring command = Quote(self) + arguments;
    const std::wstring folder = Shortened(options.self.parent_path());
    started = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                             folder.size() < MAX_PATH ? folder.c_str() : nullptr, &startup, &process);
    if (started || self.size() < MAX_PATH) break;
  }
  CloseHandle(write_end);
  if (!started) {
    const DWORD error = GetLastError();
    CloseHandle(read_end);
    // A verdict still: the checks run here, without the child's protection.
    std::printf("note  cannot start '%s' as the checker's child (Windows error %lu): the checks run unisolated\n",
                PathText(options.self).c_str(), error);
    std::fflush(stdout);
    return RunUnisolated(module, options);
  }
  HANDLE job = MakeJob();
  if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  CheckDeadlines deadlines(options);
  records::RecordReader reader;
  std::string timed_out;
  bool open = true;
  for (;;) {
    const bool exited = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    // The child's end is the end, whoever else holds the pipe: what it wrote is read first.
    if (open) open = ReadAvailable(read_end, reader);
    if (reader.TakeProgress()) deadlines.Progressed();
    if (exited || reader.Broken()) break;
    timed_out = deadlines.Expired();
    if (!timed_out.empty()) break;
    Sleep(5);
  }
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  // Whatever the child started ends with it.
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);
  std::string how = !timed_out.empty() ? timed_out : HowItEnded(code);
  if (timed_out.empty() && reader.OutOfMemory()) how = OutOfMemoryText();
  return reader.Finish(timed_out.empty() && code == 0, how);
}

}  // namespace kiv::host

#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kiv::host {
namespace {

std::string SignalName(int sig) {
  struct Name {
    int sig;
    const char* name;
  };
  constexpr Name kNames[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGABRT, "SIGABRT"}, {SIGILL, "SIGILL"},
                             {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGTRAP, "SIGTRAP"},
                             {SIGSYS, "SIGSYS"},   {SIGPIPE, "SIGPIPE"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}};
  for (const Name& n : kNames) {
    if (n.sig == sig) return n.name;
  }
  return fmt::format("signal {}", sig);
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) return fmt::format("crashed ({})", SignalName(WTERMSIG(status)));
  return fmt::format("exited (code {})", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Reads what the pipe holds, waiting up to `wait_ms` for the first bytes; false once it is
// closed.
bool ReadAvailable(int fd, records::RecordReader& reader, int wait_ms) {
  for (int reads = 0; reads < 256; ++reads) {  // a bound: a process left behind may go on writing
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, reads == 0 ? wait_ms : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (reader.Broken()) return true;
  }
  return true;
}

// This process's children, as /proc lists them.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
    if (f == nullptr) continue;
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // "pid (comm) state ppid ...": the name may hold anything, so read from its last ')'.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    int ppid = 0;
    if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return children;
}

// Ends and reaps what the check's child left: its process group, and whatever left the group
// and was handed to this process when its parent ended.
void EndDescendants(pid_t group) {
  kill(-group, SIGKILL);
  for (int round = 0; round < 200; ++round) {
    const std::vector<pid_t> children = Children();
    for (const pid_t child : children) kill(child, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
    if (children.empty() && waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return;
    poll(nullptr, 0, 5);
  }
}

}  // namespace

int RunIsolatedCheck(const std::filesystem::path& file, const CheckOptions& options) {
  int fds[2];
  // Close-on-exec: a program the module starts does not hold the records' pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::printf("FAIL  starting the check: pipe failed: %s\n", std::strerror(errno));
    return 1;
  }
  // What the child leaves behind when it ends is handed to this process, to be ended here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    std::printf("FAIL  starting the check: fork failed: %s\n", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return 1;
  }
  if (pid == 0) {
    // A group of its own, for what it starts; and it ends when this process does. Out of the
    // terminal's foreground group it cannot read the terminal: nothing to read is given instead.
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing > 0) {
      dup2(nothing, 0);
      close(nothing);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);
    close(fds[0]);
    RunCheckChild(file, fds[1]);
  }
  setpgid(pid, pid);
  close(fds[1]);

  CheckDeadlines deadlines(options);
  records::RecordReader reader;
  bool open = true;
  bool reaped = false;
  std::string timed_out;
  int status = 0;
  for (;;) {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    // The child's end is the end, whoever else holds the pipe: what it wrote is read first.
    if (reaped) {
      kill(-pid, SIGKILL);
      if (open) ReadAvailable(fds[0], reader, 0);
      break;
    }
    if (reader.Broken()) break;
    timed_out = deadlines.Expired();
    if (!timed_out.empty()) break;
    const int wait_ms = static_cast<int>(std::clamp<long long>(deadlines.MillisecondsLeft(), 1, 50));
    if (!open) {
      poll(nullptr, 0, wait_ms);
      continue;
    }
    open = ReadAvailable(fds[0], reader, wait_ms);
    if (reader.TakeProgress()) deadlines.Progressed();
  }
  if (!reaped) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  EndDescendants(pid);
  std::string how = !timed_out.empty() ? timed_out : HowItEnded(status);
  if (timed_out.empty() && reader.OutOfMemory()) how = OutOfMemoryText();
  return reader.Finish(timed_out.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0, how);
}

}  // namespace kiv::host
#endif
