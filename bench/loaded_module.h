// A host's way into the module, for the bench programs that load it as a host does: open the
// module file, take its driver through the three exports and start it, with a host that gives
// every setting its default. Nothing of kivhost's runtime is paid for.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "module/interfaces.h"
#include "ui/driver.h"

namespace kiv::bench {

// No configuration: every group keeps its defaults.
class DefaultsRegistry final : public ui::ISettingsRegistry {
 public:
  Result<void> Register(SettingOwner& /*group*/) override { return Ok(); }
  bool Unregister(SettingOwner& /*group*/) override { return true; }
};

class DefaultsHost final : public ui::IUIHost {
 public:
  ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry_; }

 private:
  DefaultsRegistry registry_;
};

// The module file, loaded and started; its first UI driver, started. ok() is false (with a
// message on stderr, prefixed by `program`) when any step failed.
class LoadedModule {
 public:
  LoadedModule(const char* program, const char* file) : program_(program) {
    library_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      Fail(dlerror());
      return;
    }
    auto create = reinterpret_cast<CreateInterfaceFn>(dlsym(library_, "KivCreateInterface"));
    if (create == nullptr) {
      Fail("no KivCreateInterface");
      return;
    }
    module_ = static_cast<IModule*>(create(IModule::kId.name, IModule::kId.version));
    auto* drivers = static_cast<IDriverModule*>(create(IDriverModule::kId.name, IDriverModule::kId.version));
    if (module_ == nullptr || drivers == nullptr) {
      Fail("the module lacks its interfaces");
      module_ = nullptr;
      return;
    }
    if (auto r = module_->OnLoad(nullptr); !r) {
      Fail("OnLoad", r.error());
      module_ = nullptr;
      return;
    }
    if (auto r = module_->OnStart(nullptr); !r) {
      Fail("OnStart", r.error());
      return;
    }
    started_ = true;
    driver_ = StartDriver(*drivers);
  }
  ~LoadedModule() {
    if (driver_) driver_->Shutdown();
    driver_.reset();
    if (started_) module_->OnStop();
    if (module_ != nullptr) module_->OnUnload();
    if (library_ != nullptr) dlclose(library_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return driver_ != nullptr; }
  ui::IUIDriver& driver() { return *driver_; }

  void Fail(const char* what) const { std::fprintf(stderr, "%s: %s\n", program_, what); }
  void Fail(const char* what, const Error& e) const {
    std::fprintf(stderr, "%s: %s: %s\n", program_, what, e.message.c_str());
  }

 private:
  // The driver the module's first UI driver descriptor makes, started; null with a message.
  std::unique_ptr<ui::IUIDriver> StartDriver(IDriverModule& drivers) {
    for (const DriverDescriptor& d : drivers.Drivers()) {
      if (d.kind != DriverKind::UI || d.factory == nullptr) continue;
      // A UI driver's one base is IDriver: the same object.
      std::unique_ptr<ui::IUIDriver> driver(static_cast<ui::IUIDriver*>(d.factory().release()));
      if (!driver) break;
      if (auto r = driver->Initialize(host_); !r) {
        Fail("Initialize", r.error());
        return nullptr;
      }
      return driver;
    }
    Fail("the module made no UI driver");
    return nullptr;
  }

  const char* program_;
  DefaultsHost host_;
  void* library_ = nullptr;
  IModule* module_ = nullptr;
  bool started_ = false;
  std::unique_ptr<ui::IUIDriver> driver_;
};

}  // namespace kiv::bench
