// What the window tests share: a driver started on a chosen video driver, and waits on SDL's
// view of the window, each with a deadline.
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
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3::window_test {

using namespace std::chrono_literals;

using Started = test::StartedDriver;

inline WindowDesc Desc(int32_t width = 320, int32_t height = 240) {
  WindowDesc desc;
  desc.title = "kiv window test";
  desc.width = width;
  desc.height = height;
  return desc;
}

// Pumps SDL until `done` holds; false when the deadline passed first. It polls rather than
// waits: SDL's x11 wait sends itself wake-ups over a second connection, and one still in flight
// when the window goes makes Xlib end the process at SDL_QuitSubSystem (BadWindow).
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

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

}  // namespace kiv::ui::sdl3::window_test
