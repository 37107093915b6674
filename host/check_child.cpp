// The checker's child: runs the checks and writes their records for the parent, one way per
// platform.
#include "host/check_child.h"

#include <cstdio>
#include <cstdlib>

#include "host/check.h"
#include "host/check_records.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kiv::host {

// The last word on a crash the module causes: end at once with the exception's code. Wine
// ignores the error mode and starts its debugger, which can outlast the parent's time-out.
static LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

int RunCheckChild(const std::filesystem::path& file) {
  // A crash of the module ends this process with its code, with no dialog waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndWithExceptionCode);
  _setmode(_fileno(stdout), _O_BINARY);
  records::RecordWriter writer(stdout);
  CheckModule(file, writer);
  writer.End();
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace kiv::host

#else
#include <sys/resource.h>
#include <unistd.h>

namespace kiv::host {

void RunCheckChild(const std::filesystem::path& file, int fd) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a crash of the module is reported, not dumped
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) _exit(125);
  records::RecordWriter writer(out);
  CheckModule(file, writer);
  writer.End();
  std::fflush(stdout);
  _exit(0);  // the module is unloaded; the parent's copy of everything else is not ours to tear down
}

}  // namespace kiv::host
#endif
