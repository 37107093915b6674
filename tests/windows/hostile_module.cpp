// Module DLLs whose code ends or stalls the process that runs it, for the checker's child
// process on Windows: `kivhost.exe check` still gives a verdict naming the check.
// KIV_HOSTILE names the fault: "access_violation" (KivEnumerateInterfaces writes through a null
// pointer) or "hangs" (it never returns).
#include <windows.h>

#include <cstdint>
#include <string_view>

#include "module/interfaces.h"

namespace {
constexpr std::string_view kFault = KIV_HOSTILE;
}  // namespace

extern "C" __declspec(dllexport) const char* KivBuildIdentity() { return "0.1.0.0-dev.g00000000"; }

extern "C" __declspec(dllexport) void* KivCreateInterface(const char*, uint32_t) { return nullptr; }

extern "C" __declspec(dllexport) uint32_t KivEnumerateInterfaces(kiv::InterfaceId*, uint32_t) {
  if (kFault == "hangs") {
    for (;;) Sleep(1000);
  }
  *static_cast<volatile int*>(nullptr) = 1;  // NOLINT: the fault this file is for
  return 0;
}
