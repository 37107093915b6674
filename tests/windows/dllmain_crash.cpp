// A module DLL whose DllMain crashes as the library is attached: LoadLibrary fails with
// ERROR_NOACCESS (998), and kivhost.exe must say what that means for whoever wrote the module.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) *static_cast<volatile int*>(nullptr) = 1;  // NOLINT: the fault
  return TRUE;
}

extern "C" __declspec(dllexport) const char* KivBuildIdentity() { return "0.1.0.0-dev.g00000000"; }
