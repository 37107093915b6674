// A module file that forwards to the real module and writes a line to standard error each
// time the host calls one of the module's hooks, so a test sees which hooks a host pairs on
// each way out. KIV_TRACED_ONSTART_FAILS: the start hook reports an error.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "module/interfaces.h"
#include "tests/host/real_module.h"

namespace {

using namespace kiv;

const test_module::Real& TheReal() { return test_module::TheReal("traced module"); }

void Trace(const char* hook) {
  std::fprintf(stderr, "traced: %s\n", hook);
  std::fflush(stderr);
}

class Traced final : public IModule, public IDriverModule {
 public:
  [[nodiscard]] StringView Name() const override { return TheReal().module->Name(); }
  [[nodiscard]] ListView<InterfaceId> Dependencies() const override { return TheReal().module->Dependencies(); }
  [[nodiscard]] ListView<InterfaceId> Interfaces() const override { return TheReal().module->Interfaces(); }
  Result<void> OnLoad(void* host) override {
    Trace("OnLoad");
    return TheReal().module->OnLoad(host);
  }
  void OnUnload() override {
    Trace("OnUnload");
    TheReal().module->OnUnload();
  }
  Result<void> OnStart(void* host) override {
    Trace("OnStart");
#if defined(KIV_TRACED_ONSTART_FAILS)
    (void)host;
    return Error{ErrorCode::PlatformFailure, "traced OnStart failure", 0};
#else
    return TheReal().module->OnStart(host);
#endif
  }
  void OnStop() override {
    Trace("OnStop");
    TheReal().module->OnStop();
  }
  [[nodiscard]] void* QueryInterface(StringView name, uint32_t version) override {
    return TheReal().module->QueryInterface(name, version) != nullptr ? static_cast<IDriverModule*>(this) : nullptr;
  }
  [[nodiscard]] ListView<DriverDescriptor> Drivers() const override { return TheReal().driver_module->Drivers(); }
};

Traced g_traced;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* KivBuildIdentity() { return TheReal().identity(); }

extern "C" __attribute__((visibility("default"))) void* KivCreateInterface(const char* name, uint32_t version) {
  void* real = TheReal().create(name, version);
  if (real == nullptr) return nullptr;
  if (real == static_cast<void*>(TheReal().module)) return static_cast<IModule*>(&g_traced);
  return static_cast<IDriverModule*>(&g_traced);
}

extern "C" __attribute__((visibility("default"))) uint32_t KivEnumerateInterfaces(InterfaceId* out, uint32_t capacity) {
  return TheReal().enumerate(out, capacity);
}
