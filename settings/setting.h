// A setting that holds a value, with three stages: Parse (text -> pending), Apply
// (pending -> applied), NotifyObservers (applied -> each observer).
//
// One mutex guards the pending and applied values and the observer list; it is never held
// while a text is converted or an observer runs, so an observer may read the setting or
// add and remove observers, itself included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"

namespace kiv {

template <class T>
struct SettingTraits;

template <>
struct SettingTraits<std::string> {
  static constexpr SettingType kType = SettingType::String;
};

template <class T>
class Setting final : public SettingBase {
 public:
  using Callback = std::function<void(const T&)>;

  struct SettingObserver {
    uint64_t id;
    std::shared_ptr<const Callback> callback;
  };

  Setting(SettingOwner& owner, StringView name, const T& default_value, StringView description, uint8_t constraint)
      : SettingBase(owner, name, SettingTraits<T>::kType, description),
        default_value_(default_value),
        pending_value_(default_value_),
        applied_value_(default_value_) {
    EditConstraints().constraint = constraint;
  }

  bool Parse(StringView text) override {
    T parsed{};
    if (!detail::ParseSetting(text, parsed)) return false;
    std::lock_guard guard(lock_);
    pending_value_ = std::move(parsed);
    return true;
  }

  void Apply() override {
    std::lock_guard guard(lock_);
    applied_value_ = pending_value_;
  }

  [[nodiscard]] std::string Render() const override {
    std::lock_guard guard(lock_);
    return detail::RenderSetting(pending_value_);
  }

  [[nodiscard]] std::string RenderDefault() const override { return detail::RenderSetting(default_value_); }

  void NotifyObservers() override {
    const T value = Get();
    std::vector<std::shared_ptr<const Callback>> calls;
    {
      std::lock_guard guard(lock_);
      calls.reserve(observers_.size());
      for (const auto& o : observers_) calls.push_back(o.callback);
    }
    for (const auto& c : calls) (*c)(value);
  }

  [[nodiscard]] T Get() const {
    std::lock_guard guard(lock_);
    return applied_value_;
  }

  // Adds an observer at the end of the list; returns its id (never 0).
  uint64_t AddObserver(Callback callback) {
    auto shared = std::make_shared<const Callback>(std::move(callback));
    std::lock_guard guard(lock_);
    const uint64_t id = next_observer_id_++;
    observers_.push_back({id, std::move(shared)});
    return id;
  }

  // Removes the observer with `id`; false when there is none.
  bool RemoveObserver(uint64_t id) {
    std::lock_guard guard(lock_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
      if (it->id == id) {
        observers_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  const T default_value_;
  T pending_value_;
  T applied_value_;
  mutable std::mutex lock_;
  uint64_t next_observer_id_ = 1;
  std::vector<SettingObserver> observers_;
};

}  // namespace kiv
