// What the window tests share: a driver started on a chosen video driver, waits on SDL's view
// of the window, each with a deadline, and what the driver asks of SDL's fullscreen switch.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3::window_test {

using namespace std::chrono_literals;

using Started = test::StartedDriver;

inline WindowDesc Desc(int32_t width = 320, int32_t height = 240) {
  return test::TestWindow("kiv window test", width, height);
}

using test::WaitFor;

// Pumps SDL for the whole duration, so late changes have arrived.
inline void Settle(std::chrono::milliseconds duration) {
  WaitFor([] { return false; }, duration);
}

inline bool WaitForFlags(SDL_Window* w, SDL_WindowFlags mask, bool set, std::chrono::milliseconds timeout = 5s) {
  return WaitFor([&] { return ((SDL_GetWindowFlags(w) & mask) != 0) == set; }, timeout);
}

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.w << "x" << s.h; }
};

inline Size WindowSize(SDL_Window* w) {
  Size s;
  SDL_GetWindowSize(w, &s.w, &s.h);
  return s;
}

inline std::vector<SDL_DisplayID> Displays() {
  int count = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&count);
  std::vector<SDL_DisplayID> out(ids, ids + (ids != nullptr ? count : 0));
  SDL_free(ids);
  return out;
}

// Each on or off the driver hands SDL_SetWindowFullscreen while it lives, passed on to SDL.
struct FullscreenSwitches {
  FullscreenSwitches() = default;
  FullscreenSwitches(const FullscreenSwitches&) = delete;  // the override holds `this`
  FullscreenSwitches& operator=(const FullscreenSwitches&) = delete;

  std::vector<bool> seen;
  test::seam::OverrideGuard guard = test::seam::Override<decltype(SDL_SetWindowFullscreen)>(
      "SDL_SetWindowFullscreen", [this](SDL_Window* w, bool on) {
        seen.push_back(on);
        return __real_SDL_SetWindowFullscreen(w, on);
      });
};

}  // namespace kiv::ui::sdl3::window_test
