// The checker's child: runs the checks and writes their records for the parent, one way per
// platform.
#include "host/check_child.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/check.h"
#include "host/check_records.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kiv::host {
namespace {

#if defined(_WIN32)
HANDLE g_records = nullptr;
#else
int g_records = -1;
#endif

// Memory the module asked for and the limit refused: the parent is told, and the child ends
// (the module does not get to carry on with an exception it may not expect).
void OutOfMemory() {
  constexpr std::size_t n = sizeof(records::kOutOfMemory) - 1;
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(g_records, records::kOutOfMemory, n, &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 3);
#else
  [[maybe_unused]] const ssize_t written = write(g_records, records::kOutOfMemory, n);
  _exit(3);
#endif
}

void RunChecks(const std::filesystem::path& file, std::FILE* out) {
  std::set_new_handler(OutOfMemory);
  records::RecordWriter writer(out);
  CheckModule(file, writer);
  writer.End();
  std::fflush(out);
}

}  // namespace

#if defined(_WIN32)
// The last word on a crash the module causes: end at once with the exception's code. Wine
// ignores the error mode and starts its debugger, which can outlast the parent's time-out.
static LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

int RunCheckChild(const std::filesystem::path& file, std::string_view record_handle) {
  // Only the checker's parent starts its child: the handle it names is the pipe it made.
  uintptr_t value = 0;
  const auto [end, ec] = std::from_chars(record_handle.data(), record_handle.data() + record_handle.size(), value);
  HANDLE records = reinterpret_cast<HANDLE>(value);  // NOLINT: a handle's value, as the parent wrote it
  DWORD flags = 0;
  if (ec != std::errc() || end != record_handle.data() + record_handle.size() || value == 0 ||
      !GetHandleInformation(records, &flags) || GetFileType(records) != FILE_TYPE_PIPE) {
    std::fprintf(stderr, "kivhost: --isolated-child is for the checker's own child, started by 'kivhost check'\n");
    return 2;
  }
  // Not handed on to what the module starts.
  SetHandleInformation(records, HANDLE_FLAG_INHERIT, 0);
  // A crash of the module ends this process with its code, with no dialog waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndWithExceptionCode);
  g_records = records;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(records), _O_WRONLY | _O_BINARY);
  std::FILE* out = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (out == nullptr) return 125;
  RunChecks(file, out);
  std::fflush(stdout);
  std::_Exit(0);
}

#else

void RunCheckChild(const std::filesystem::path& file, int record_fd) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a crash of the module is reported, not dumped
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's shadow memory is address space beyond any such limit.)
  const rlimit memory{kChildMemoryMiB << 20, kChildMemoryMiB << 20};
  setrlimit(RLIMIT_AS, &memory);
#endif
  g_records = record_fd;
  std::FILE* out = fdopen(record_fd, "w");
  if (out == nullptr) _exit(125);
  RunChecks(file, out);
  std::fflush(stdout);
  _exit(0);  // the module is unloaded; the parent's copy of everything else is not ours to tear down
}

#endif

}  // namespace kiv::host
