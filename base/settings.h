// Settings groups and the abstract setting the registry drives.
//
// A SettingOwner is a named group; each SettingBase constructed with it joins the group and
// leaves it when destroyed. The registry drives a setting through its virtual stages (parse a
// text into a pending value, apply it, render, notify) and never needs its value type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/views.h"

namespace kiv {

enum class SettingType : uint8_t {
  Bool = 1,
  Int = 2,
  UInt = 3,
  Float = 4,
  Enum = 5,
  String = 6,
};

// How a registry may present or check a setting. Only `constraint` is written by settings here.
struct SettingConstraints {
  uint8_t constraint = 0;  // a code the registry interprets; 2: free text
};

class SettingBase;

class KIVBASE_API SettingOwner : NonCopyable {
 public:
  explicit SettingOwner(StringView name);
  virtual ~SettingOwner();

  [[nodiscard]] const std::string& Name() const { return name_; }
  // The settings of the group, in the order they were constructed.
  [[nodiscard]] const std::vector<SettingBase*>& Settings() const { return settings_; }
  [[nodiscard]] SettingBase* Find(StringView name) const;

 private:
  friend class SettingBase;
  std::string name_;
  std::vector<SettingBase*> settings_;
};

class KIVBASE_API SettingBase : NonCopyable {
 public:
  virtual ~SettingBase();

  // Stages, in slot order.
  virtual bool Parse(StringView text) = 0;
  virtual void Apply() = 0;
  [[nodiscard]] virtual std::string Render() const = 0;
  [[nodiscard]] virtual std::string RenderDefault() const = 0;
  virtual void NotifyObservers() = 0;

  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] const std::string& Description() const { return description_; }
  [[nodiscard]] SettingType Type() const { return type_; }
  [[nodiscard]] const SettingConstraints& Constraints() const { return constraints_; }
  [[nodiscard]] SettingOwner& Owner() const { return owner_; }

 protected:
  SettingBase(SettingOwner& owner, StringView name, SettingType type, StringView description);
  SettingConstraints& EditConstraints() { return constraints_; }

 private:
  SettingOwner& owner_;
  std::string name_;
  std::string description_;
  SettingType type_;
  SettingConstraints constraints_;
};

namespace detail {
// A string setting takes any text that is valid UTF-8 and holds no NUL: a value has to survive
// being handed to C APIs and written back to a configuration file.
// Inline, like the text conversions: the caller's module allocates the value it will release.
KIVBASE_API bool IsAcceptableSettingText(std::string_view text);
inline bool ParseSetting(StringView text, std::string& out) {
  if (!IsAcceptableSettingText(text.view())) return false;
  out.assign(text.view());
  return true;
}
inline std::string RenderSetting(const std::string& value) { return value; }
}  // namespace detail

}  // namespace kiv
