// For test modules that stand in front of the real one (hostile and traced modules): the real
// module, loaded from KIV_REAL_MODULE once, with its three exports and its two interfaces.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "module/interfaces.h"

namespace kiv::test_module {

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

// `who` names the stand-in in the message when the real module cannot be loaded.
inline const Real& TheReal(const char* who) {
  static const Real real = [who] {
    void* handle = dlopen(KIV_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "%s: %s\n", who, dlerror());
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

}  // namespace kiv::test_module
