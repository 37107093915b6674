// The module's whole outer surface: three functions with plain C names.
#include <cstring>
#include <string_view>

#include "module/provider.h"

#if defined(_WIN32)
#include <windows.h>
#define KIV_EXPORT extern "C" __declspec(dllexport)
#else
#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef KIVUI_BUILD_IDENTITY
#error "the build defines KIVUI_BUILD_IDENTITY"
#endif

using kiv::IDriverModule;
using kiv::IModule;
using kiv::InterfaceId;
using kiv::ListView;
using kiv::ui::sdl3::EnumeratedInterfaces;
using kiv::ui::sdl3::Provider;

namespace {
bool Is(const char* name, uint32_t version, const InterfaceId& id) {
  return version == id.version && std::string_view(name) == std::string_view(id.name);
}
}  // namespace

KIV_EXPORT const char* KivBuildIdentity() noexcept { return KIVUI_BUILD_IDENTITY; }

KIV_EXPORT void* KivCreateInterface(const char* name, uint32_t version) noexcept {
  if (Is(name, version, IModule::kId)) return static_cast<IModule*>(&Provider());
  if (Is(name, version, IDriverModule::kId)) return static_cast<IDriverModule*>(&Provider());
  return nullptr;
}

// Copies what fits, whole records only, and always reports the full count.
KIV_EXPORT uint32_t KivEnumerateInterfaces(InterfaceId* out, uint32_t capacity) noexcept {
  const ListView<InterfaceId> list = EnumeratedInterfaces();
  const auto count = static_cast<uint32_t>(list.size());
  const uint32_t n = count < capacity ? count : capacity;
  if (n != 0) std::memcpy(out, list.data, n * sizeof(InterfaceId));
  return count;
}

#if defined(_WIN32)
// The entry routine only stops thread notifications; the module runs no code at attach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
