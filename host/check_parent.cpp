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

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

// The checks in this process, printed as they are made.
class PrintAsMade final : public CheckReport {
 public:
  void Begin(std::string_view) override {}
  void Line(const CheckLine& line) override {
    PrintLine(line);
    (line.passed ? passed : failed) += 1;
  }
  void Note(std::string_view text) override {
    std::printf("note  %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
  }
  std::size_t passed = 0;
  std::size_t failed = 0;
};

int RunUnisolated(const std::filesystem::path& file) {
  PrintAsMade report;
  CheckModule(file, report);
  std::printf("%zu passed, %zu failed\n", report.passed, report.failed);
  std::fflush(stdout);
  return report.failed == 0 && report.passed > 0 ? 0 : 1;
}

std::string HowItEnded(DWORD code) {
  if (code >= 0xC0000000u) return fmt::format("crashed (exception 0x{:08X})", code);
  return fmt::format("exited (code {})", code);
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
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A program in a folder longer than MAX_PATH is started by its short name or, where there is
  // none, by its extended-length name, in a folder that is short: the module's path is whole.
  std::error_code ec;
  std::filesystem::path module = std::filesystem::absolute(file, ec);
  if (ec) module = file;
  const std::wstring arguments = L" check --isolated-child " + Quote(module.wstring());
  PROCESS_INFORMATION process{};
  std::fflush(stdout);
  BOOL started = FALSE;
  for (const std::wstring& self : {Shortened(options.self), L"\\\\?\\" + options.self.wstring()}) {
    std::wstring command = Quote(self) + arguments;
    const std::wstring folder = Shortened(options.self.parent_path());
    started = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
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
    return RunUnisolated(file);
  }
  CloseHandle(process.hThread);

  records::RecordReader reader;
  const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options.timeout_seconds));
  auto deadline = std::chrono::steady_clock::now() + step;
  bool timed_out = false;
  bool eof = false;
  for (;;) {
    DWORD available = 0;
    if (!eof && !PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr)) eof = true;
    if (available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        reader.Feed(std::string_view(buffer, got));
        if (reader.TakeProgress()) deadline = std::chrono::steady_clock::now() + step;
      }
      continue;
    }
    const bool exited = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (exited && (eof || reader.Ended())) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      timed_out = true;
      break;
    }
    Sleep(5);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);
  const std::string how = timed_out ? fmt::format("timed out after {:g} s", options.timeout_seconds) : HowItEnded(code);
  return reader.Finish(!timed_out && code == 0, how);
}

}  // namespace kiv::host

#else
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

int RunIsolatedCheck(const std::filesystem::path& file, const CheckOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::printf("FAIL  starting the check: pipe failed: %s\n", std::strerror(errno));
    return 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::printf("FAIL  starting the check: fork failed: %s\n", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return 1;
  }
  if (pid == 0) {
    close(fds[0]);
    RunCheckChild(file, fds[1]);
  }
  close(fds[1]);

  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout_seconds));
  auto deadline = Clock::now() + step;
  records::RecordReader reader;
  bool eof = false;
  bool reaped = false;
  bool timed_out = false;
  int status = 0;
  for (;;) {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    // A child that ended is done once its records are read (or all of them are: a process it
    // left behind may hold the pipe open).
    if (reaped && (eof || reader.Ended())) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      timed_out = !reaped;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int wait_ms = static_cast<int>(std::clamp<long long>(left, 1, 50));
    if (eof) {
      poll(nullptr, 0, wait_ms);
      continue;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n > 0) {
      reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (reader.TakeProgress()) deadline = Clock::now() + step;
    } else if (n == 0 || errno != EINTR) {
      eof = true;
    }
  }
  close(fds[0]);
  const std::string how =
      timed_out ? fmt::format("timed out after {:g} s", options.timeout_seconds) : HowItEnded(status);
  return reader.Finish(!timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0, how);
}

}  // namespace kiv::host
#endif
