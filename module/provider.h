// The module object: one static instance whose two faces are IModule and IDriverModule.
#pragma once

#include "module/interfaces.h"

namespace kiv::ui::sdl3 {

class SDL3UIProvider final : public IModule, public IDriverModule {
 public:
  constexpr SDL3UIProvider() = default;
  ~SDL3UIProvider() override = default;

  [[nodiscard]] StringView Name() const override;
  [[nodiscard]] ListView<InterfaceId> Dependencies() const override;
  [[nodiscard]] ListView<InterfaceId> Interfaces() const override;
  Result<void> OnLoad(void* host) override;
  void OnUnload() override;
  Result<void> OnStart(void* host) override;
  void OnStop() override;
  [[nodiscard]] void* QueryInterface(StringView name, uint32_t version) override;

  [[nodiscard]] ListView<DriverDescriptor> Drivers() const override;
};

// The one instance; formed at load time, never deleted.
SDL3UIProvider& Provider();

// What KivEnumerateInterfaces hands out: {"kiv::IModule", 2} first, then every entry of
// IModule::Interfaces other than the module interface itself. Constant data of the module.
ListView<InterfaceId> EnumeratedInterfaces();

// The descriptor's factory. A driver that cannot be built gives an empty handle: no
// exception leaves the module.
std::unique_ptr<IDriver> CreateDriver();

}  // namespace kiv::ui::sdl3
