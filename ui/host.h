// The host interfaces the driver calls back during start-up and shut-down.
#pragma once

#include "base/settings.h"
#include "ui/result.h"

namespace kiv::ui {

// The host's registry of live settings groups.
class ISettingsRegistry {
 public:
  virtual ~ISettingsRegistry() = default;
  // Keeps the group; may load and apply stored values for it before returning.
  virtual Result<void> Register(SettingOwner& group) = 0;
  // Forgets the group; the driver does not use the result.
  virtual bool Unregister(SettingOwner& group) = 0;
};

// What the host gives the driver at Initialize.
class IUIHost {
 public:
  virtual ~IUIHost() = default;
  // Valid for as long as the driver is initialised; never null.
  virtual ISettingsRegistry* GetSettingsRegistry() = 0;
};

}  // namespace kiv::ui
