/*
 * Filters log lines by category and hands the surviving text to one process-wide sink. A
 * category's first IsEnabled call lands in ConfigureFromEnvironment, which may replace its
 * starting mask; SetLevelMask raises the same flag, so a first use after it no longer consults
 * KIV_LOG. VWrite formats the line, then takes the lock that SetSink also holds while swapping.
 */
#include "base/log.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::log {
namespace {

constexpr std::array<std::string_view, 7> kLevelNames = {"trace",   "debug", "verbose", "info",
                                                         "warning", "error", "fatal"};

// Built on first call, so logging from another file's static initializer still finds a constructed
// mutex.
std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}

Sink& CurrentSink() {
  static Sink s;
  return s;
}

void WriteToStderr(const LogCategory& category, Level level, std::string_view text) {
  std::fprintf(stderr, "[%s] %s: %.*s\n", LevelName(level).data(), category.name, static_cast<int>(text.size()),
               text.data());
}

// Matching is exact and case-sensitive. "warning" has index 4, so it yields 0xFFFF & ~0xF =
// 0xFFF0; an unknown word yields nullopt, which callers keep apart from the 0 of "off".
std::optional<uint32_t> ParseMask(std::string_view word) {
  if (word == "off" || word == "none") return 0u;
  if (word == "all") return 0xFFFFu;
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (word == kLevelNames[i]) return MaskFrom(static_cast<Level>(i));
  }
  return std::nullopt;
}

// KIV_LOG is a comma-separated list of "level" (every category) or "category=level".
std::optional<uint32_t> MaskFromEnvironment(std::string_view category) {
  const char* env = std::getenv("KIV_LOG");
  if (env == nullptr) return std::nullopt;
  std::optional<uint32_t> result;
  std::string_view rest(env);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      // A bare level only fills an empty result, while a category entry overwrites it:
      // "ui=info,warning" gives ui 0xFFF8 and other categories 0xFFF0.
      if (auto m = ParseMask(item); m && !result) result = m;
    } else if (item.substr(0, eq) == category) {
      if (auto m = ParseMask(item.substr(eq + 1))) result = m;
    }
  }
  return result;
}

}  // namespace

void ConfigureFromEnvironment(const LogCategory& category) {
  if (category.configured.exchange(true, std::memory_order_acq_rel)) return;
  if (auto mask = MaskFromEnvironment(category.name)) category.level_mask.store(*mask, std::memory_order_relaxed);
}

void SetLevelMask(const LogCategory& category, uint32_t mask) {
  category.configured.store(true, std::memory_order_release);
  category.level_mask.store(mask, std::memory_order_relaxed);
}

std::string_view LevelName(Level l) {
  const auto i = static_cast<std::size_t>(l);
  return i < kLevelNames.size() ? kLevelNames[i] : std::string_view("level");
}

Sink SetSink(Sink sink) {
  std::lock_guard guard(SinkLock());
  Sink previous = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return previous;
}

namespace detail {

void VWrite(const LogCategory& category, Level level, fmt::string_view format, fmt::format_args args) {
  std::string text;
  try {
    text = fmt::vformat(format, args);
  } catch (const std::exception& e) {
    // A bad format string costs only its own text; the line is still written, carrying the error.
    text = fmt::format("(unformattable log line: {})", e.what());
  }
  // Taken after formatting, so a formatter that itself logs does not deadlock on this
  // non-recursive mutex.
  std::lock_guard guard(SinkLock());
  if (CurrentSink()) {
    CurrentSink()(category, level, text);
  } else {
    WriteToStderr(category, level, text);
  }
}

}  // namespace detail
}  // namespace kiv::log
