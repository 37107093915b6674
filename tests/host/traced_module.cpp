// A module file that forwards to the real module and writes a line to standard error each
// time the host calls one of the module's hooks, so a test sees which hooks a host pairs on
// each way out. KIV_TRACED_ONSTART_FAILS: the start hook reports an error.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "module/interfaces.h"

namespace {

using namespace kiv;

struct Real {
  BuildIdentityFn identity;
  CreateInterfaceFn create;
  EnumerateInterfacesFn enumerate;
  IModule* module;
  IDriverModule* driver_module;
};

template <class Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));  // NOLINT: a symbol address as its function
}

const Real& TheReal() {
  static const Real real = [] {
    void* handle = dlopen(KIV_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "traced module: %s\n", dlerror());
      std::abort();
    }
    Real r{Symbol<BuildIdentityFn>(handle, "KivBuildIdentity"), Symbol<CreateInterfaceFn>(handle, "KivCreateInterface"),
           Symbol<EnumerateInterfacesFn>(handle, "KivEnumerateInterfaces"), nullptr, nullptr};
    r.module = static_cast<IModule*>(r.create(IModule::kId.name, IModule::kId.version));
    r.driver_module = static_cast<IDriverModule*>(r.create(IDriverModule::kId.name, IDriverModule::kId.version));
    return r;
  }();
  return real;
}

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
