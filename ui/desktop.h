// Records of the desktop queries.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::ui {

struct MonitorInfo {
  int32_t index = 0;  // 1-based position in SDL's display list
  std::string name;   // UTF-8; empty when SDL has none
  int32_t x = 0;      // bounds in desktop coordinates; all 0 when unknown
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float refresh_rate = 0.0f;   // Hz of the current mode; 0 when there is none
  float content_scale = 1.0f;  // never 0 or less
};

struct LocaleInfo {
  std::string language;  // never empty
  std::string country;   // empty when none
};

}  // namespace kiv::ui
