/*
 * Keeps each group's list of raw setting pointers in step with the settings' lifetimes:
 * construction appends, destruction removes.
 */
#include "base/settings.h"

#include <algorithm>

#include "base/text.h"

namespace kiv {

SettingOwner::SettingOwner(StringView name) : name_(name.view()) {}

SettingOwner::~SettingOwner() = default;

// Linear scan; with duplicate names the earliest constructed wins, and no match gives null.
SettingBase* SettingOwner::Find(StringView name) const {
  for (SettingBase* s : settings_) {
    if (s->Name() == name.view()) return s;
  }
  return nullptr;
}

SettingBase::SettingBase(SettingOwner& owner, StringView name, SettingType type, StringView description)
    : owner_(owner), name_(name.view()), description_(description.view()), type_(type) {
  owner_.settings_.push_back(this);
}

// Reaches through the owner reference, so the owner must outlive its settings.
SettingBase::~SettingBase() {
  auto& list = owner_.settings_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

namespace detail {

bool IsAcceptableSettingText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && string::IsValidUTF8(text);
}

}  // namespace detail
}  // namespace kiv
