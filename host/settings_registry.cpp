#include "host/settings_registry.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "host/messages.h"

namespace kiv::host {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

Error Invalid(std::string message) { return Fail(ErrorCode::InvalidArgument, std::move(message)); }

}  // namespace

Result<Configuration> Configuration::FromFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Fail(ErrorCode::NotFound, fmt::format(messages::kCannotReadConfiguration, file.string()));
  Configuration config;
  std::string section;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#' || t.front() == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      section = std::string(Trim(t.substr(1, t.size() - 2)));
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
      return Invalid(fmt::format(messages::kExpectedKeyValue, file.string(), number, t));
    }
    const std::string_view key = Trim(t.substr(0, eq));
    if (key.empty()) return Invalid(fmt::format(messages::kEmptyKey, file.string(), number));
    std::string full = section.empty() ? std::string(key) : fmt::format("{}.{}", section, key);
    config.Set(std::move(full), std::string(Trim(t.substr(eq + 1))));
  }
  return config;
}

Result<void> Configuration::Set(std::string_view assignment) {
  const auto eq = assignment.find('=');
  const std::string_view key = eq == std::string_view::npos ? std::string_view{} : Trim(assignment.substr(0, eq));
  if (key.empty() || key.find('.') == std::string_view::npos) {
    return Invalid(fmt::format(messages::kExpectedAssignment, assignment));
  }
  Set(std::string(key), std::string(assignment.substr(eq + 1)));
  return Ok();
}

void Configuration::Merge(const Configuration& later) {
  for (const auto& [k, v] : later.values_) values_[k] = v;
}

SettingsRegistry::SettingsRegistry(Configuration config) : config_(std::move(config)) {}

Result<void> SettingsRegistry::Register(SettingOwner& group) {
  std::unique_lock guard(lock_);
  for (const SettingOwner* g : groups_) {
    if (g->Name() == group.Name()) {
      return Fail(ErrorCode::InvalidState, fmt::format(messages::kGroupRegistered, group.Name()));
    }
  }
  // Check every configured key of the group before changing any setting.
  const std::string prefix = group.Name() + ".";
  std::vector<std::pair<SettingBase*, const std::string*>> assignments;
  for (const auto& [key, value] : config_.Values()) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    SettingBase* setting = group.Find(std::string_view(key).substr(prefix.size()));
    if (setting == nullptr) return Invalid(fmt::format(messages::kUnknownSetting, key));
    assignments.emplace_back(setting, &value);
  }
  for (const auto& [setting, value] : assignments) {
    if (!setting->Parse(*value)) {
      return Invalid(fmt::format(messages::kInvalidValue, *value, group.Name(), setting->Name()));
    }
  }
  for (const auto& [setting, value] : assignments) setting->Apply();
  groups_.push_back(&group);
  claimed_groups_.push_back(group.Name());
  // Observers run without the registry's lock: they may use the registry.
  guard.unlock();
  for (const auto& [setting, value] : assignments) setting->NotifyObservers();
  return Ok();
}

bool SettingsRegistry::Unregister(SettingOwner& group) {
  std::lock_guard guard(lock_);
  const auto it = std::find(groups_.begin(), groups_.end(), &group);
  if (it == groups_.end()) return false;
  groups_.erase(it);
  return true;
}

bool SettingsRegistry::IsRegistered(const SettingOwner& group) const {
  std::lock_guard guard(lock_);
  return std::find(groups_.begin(), groups_.end(), &group) != groups_.end();
}

std::vector<std::string> SettingsRegistry::UnclaimedKeys() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : config_.Values()) {
    const bool claimed = std::any_of(claimed_groups_.begin(), claimed_groups_.end(), [&](const std::string& g) {
      return key.size() > g.size() && key.compare(0, g.size(), g) == 0 && key[g.size()] == '.';
    });
    if (!claimed) keys.push_back(key);
  }
  return keys;
}

std::vector<SettingOwner*> SettingsRegistry::Groups() const {
  std::lock_guard guard(lock_);
  return groups_;
}

}  // namespace kiv::host
