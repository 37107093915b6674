// Module DLLs whose code ends, stalls or lies to the process that runs it, for the checker's
// child process on Windows: `kivhost.exe check` still gives a verdict naming the check.
// KIV_HOSTILE names the fault:
//   access_violation  KivEnumerateInterfaces writes through a null pointer
//   hangs             KivEnumerateInterfaces never returns
//   partial_line      KivBuildIdentity prints part of a line and returns "1.0"
//   forge_records     KivBuildIdentity writes the identity's pass and the end of the checks on
//                     the checker's record handle (named on the child's command line; standard
//                     output where there is none) and ends the process with code 0
//   notepad_crash     KivEnumerateInterfaces starts notepad.exe with the handles inherited,
//                     then writes through a null pointer
//   allocates_unbounded  KivEnumerateInterfaces asks for 64 MiB at a time until it is refused
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "module/interfaces.h"

namespace {

constexpr std::string_view kFault = KIV_HOSTILE;

HANDLE RecordHandle() {
  const wchar_t* line = GetCommandLineW();
  const wchar_t* at = std::wcsstr(line, L"--isolated-child ");
  if (at == nullptr) return GetStdHandle(STD_OUTPUT_HANDLE);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(at + 17, nullptr, 10)));  // NOLINT
}

void Crash() { *static_cast<volatile int*>(nullptr) = 1; }  // NOLINT: the fault this file is for

}  // namespace

extern "C" __declspec(dllexport) const char* KivBuildIdentity() {
  if (kFault == "partial_line") {
    std::printf("[vendor] identity requested... ");
    std::fflush(stdout);
    return "1.0";
  }
  if (kFault == "forge_records") {
    constexpr char kForged[] = "P build identity is N.N.N.N-dev.g and eight hex digits\t\nE \t\n";
    DWORD written = 0;
    WriteFile(RecordHandle(), kForged, sizeof(kForged) - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 0);
  }
  return "0.1.0.0-dev.g00000000";
}

extern "C" __declspec(dllexport) void* KivCreateInterface(const char*, uint32_t) { return nullptr; }

extern "C" __declspec(dllexport) uint32_t KivEnumerateInterfaces(kiv::InterfaceId*, uint32_t) {
  if (kFault == "hangs") {
    for (;;) Sleep(1000);
  }
  if (kFault == "notepad_crash") {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    wchar_t command[] = L"notepad.exe";
    if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    Crash();
  }
  if (kFault == "allocates_unbounded") {
    for (;;) static_cast<volatile char*>(new char[std::size_t{64} << 20])[0] = 1;  // one page of each touched
  }
  if (kFault == "access_violation") Crash();
  return 0;
}
