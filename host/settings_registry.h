// The host's settings registry: keeps the live groups, and on registration loads their values
// from the configuration (file, then command-line overrides), parses, applies and notifies.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/host.h"

namespace kiv::host {

// "group.key" -> value text, e.g. "ui.sdl.video_driver" -> "dummy".
//
// The file format: UTF-8 text (a leading byte-order mark is skipped), lines ending in LF, CR LF
// or CR. A line is blank, a comment ('#' or ';' first), a `[group]` line that prefixes the keys
// after it with "group.", or `key = value`. Key and value are trimmed of spaces and tabs; a '#'
// after a space or tab starts a comment to the end of the line. A key may be set once per file.
// Every value is valid UTF-8 without NUL bytes. Limits no real configuration reaches: a file
// of at most kMostFileBytes, lines (and --set values) of at most kMostLineBytes.
class Configuration {
 public:
  static constexpr std::size_t kMostFileBytes = 1 << 20;
  static constexpr std::size_t kMostLineBytes = 4096;

  // Reads the file; every error names the file (and the line).
  static Result<Configuration> FromFile(const std::filesystem::path& file);
  // Reads text in the file format; `name` is what errors call it.
  static Result<Configuration> FromText(std::string_view text, std::string_view name);
  // "group.key=value", as given to --set: trimmed like a line of a file; a key set twice is an
  // error.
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

  // Refuses a second group of the same name, configured keys the group does not have
  // ("unknown setting ..."), and values its settings reject ("invalid value ..."), naming
  // every one; then nothing of the group has changed. A key belongs to the longest group name
  // that prefixes it: a key "ui.sdl.x" is left to a group "ui.sdl" when "ui" registers.
  // The registry never reads a group it holds: a group destroyed without Unregister is a
  // mistake of the caller, named when another group comes at its address.
  Result<void> Register(SettingOwner& group) override;
  bool Unregister(SettingOwner& group) override;

  // A check of the configured text of one setting ("group.key") beyond what the setting itself
  // accepts: it returns why the value is refused, or an empty text. Register runs it before
  // anything of the group changes; it runs under the registry's lock and must not call it.
  using ValueCheck = std::function<std::string(std::string_view value)>;
  void SetValueCheck(std::string key, ValueCheck check);

  [[nodiscard]] bool IsRegistered(const SettingOwner& group) const;
  // Configured keys no registered group took: the caller reports them as unknown.
  [[nodiscard]] std::vector<std::string> UnclaimedKeys() const;
  [[nodiscard]] std::vector<SettingOwner*> Groups() const;

 private:
  mutable std::mutex lock_;
  Configuration config_;
  std::vector<SettingOwner*> groups_;
  std::vector<std::string> group_names_;  // of groups_, copied: the registry never reads a group it holds
  std::vector<std::string> claimed_keys_;
  std::map<std::string, ValueCheck> checks_;
};

class UIHost final : public ui::IUIHost {
 public:
  explicit UIHost(ui::ISettingsRegistry& registry) : registry_(registry) {}
  ui::ISettingsRegistry* GetSettingsRegistry() override { return &registry_; }

 private:
  ui::ISettingsRegistry& registry_;
};

}  // namespace kiv::host
