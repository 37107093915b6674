// The host's settings registry: keeps the live groups, and on registration loads their values
// from the configuration (file, then command-line overrides), parses, applies and notifies.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/host.h"

namespace kiv::host {

// "group.key" -> value text, e.g. "ui.sdl.video_driver" -> "dummy".
class Configuration {
 public:
  // Reads `key = value` lines; '#' or ';' start a comment line; a `[group]` line prefixes the
  // keys after it with "group.". Later entries win.
  static Result<Configuration> FromFile(const std::filesystem::path& file);
  // "group.key=value", as given to --set.
  Result<void> Set(std::string_view assignment);
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  void Merge(const Configuration& later);

  [[nodiscard]] const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

class SettingsRegistry final : public ui::ISettingsRegistry {
 public:
  explicit SettingsRegistry(Configuration config = {});

  // Refuses a second group of the same name, a configured key the group does not have
  // ("unknown setting ..."), and a value its setting rejects ("invalid value ...").
  Result<void> Register(SettingOwner& group) override;
  bool Unregister(SettingOwner& group) override;

  [[nodiscard]] bool IsRegistered(const SettingOwner& group) const;
  // Configured keys whose group never registered: the caller reports them as unknown.
  [[nodiscard]] std::vector<std::string> UnclaimedKeys() const;
  [[nodiscard]] std::vector<SettingOwner*> Groups() const;

 private:
  mutable std::mutex lock_;
  Configuration config_;
  std::vector<SettingOwner*> groups_;
  std::vector<std::string> claimed_groups_;
};

class UIHost final : public ui::IUIHost {
 public:
  explicit UIHost(ui::ISettingsRegistry& registry) : registry_(registry) {}
  ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry_; }

 private:
  ui::ISettingsRegistry& registry_;
};

}  // namespace kiv::host
