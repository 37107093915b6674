// Logging: categories with a level mask, `{}` formatting, one sink.
//
// A line is formatted only after IsEnabled answered true. The default sink writes one line per
// message to stderr: "[level] category: text". KIV_LOG sets masks from the environment at the
// first use of each category, e.g. KIV_LOG=warning (every category from Warning up) or
// KIV_LOG=ui=info,render=off.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "base/export.h"

namespace kiv::log {

enum class Level : uint8_t {
  Trace = 0,
  Debug = 1,
  Verbose = 2,
  Info = 3,
  Warning = 4,
  Error = 5,
  Fatal = 6,
};

constexpr uint32_t LevelBit(Level l) { return 1u << static_cast<uint32_t>(l); }
// Every level from `l` up.
constexpr uint32_t MaskFrom(Level l) { return 0xFFFFu & ~(LevelBit(l) - 1u); }

struct LogCategory {
  const char* name;
  const char* description;
  // Owned by the base library: starts as given and may be changed by KIV_LOG or SetLevelMask.
  mutable std::atomic<uint32_t> level_mask;
  mutable std::atomic<bool> configured{false};

  constexpr LogCategory(const char* n, const char* d, uint32_t mask) : name(n), description(d), level_mask(mask) {}

  [[nodiscard]] bool IsEnabled(Level l) const;
};

// Applies KIV_LOG to a category once; IsEnabled calls it on first use.
KIVBASE_API void ConfigureFromEnvironment(const LogCategory& category);
KIVBASE_API void SetLevelMask(const LogCategory& category, uint32_t mask);

inline bool LogCategory::IsEnabled(Level l) const {
  if (!configured.load(std::memory_order_acquire)) ConfigureFromEnvironment(*this);
  return (level_mask.load(std::memory_order_relaxed) & LevelBit(l)) != 0;
}

KIVBASE_API std::string_view LevelName(Level l);

// Receives every written line. Called under the sink lock: a sink must not log.
using Sink = std::function<void(const LogCategory&, Level, std::string_view text)>;
// Replaces the sink (an empty function restores the stderr sink) and returns the previous one.
KIVBASE_API Sink SetSink(Sink sink);

namespace detail {
KIVBASE_API void VWrite(const LogCategory& category, Level level, fmt::string_view format, fmt::format_args args);

template <class... Args>
void WriteArgs(const LogCategory& category, Level level, fmt::format_string<Args...> format, Args&&... args) {
  VWrite(category, level, format, fmt::make_format_args(args...));
}
}  // namespace detail

// Formats and writes only when the category has the level enabled.
template <class... Args>
void Write(const LogCategory& category, Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (category.IsEnabled(level)) detail::WriteArgs(category, level, format, std::forward<Args>(args)...);
}

}  // namespace kiv::log
