// What the window tests share: a driver started on a chosen video driver, and waits on SDL's
// view of the window, each with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3::window_test {

using namespace std::chrono_literals;

// A driver initialised on `video_driver` (empty: SDL's choice from the environment).
struct Started {
  explicit Started(const std::string& video_driver)
      : host(video_driver.empty() ? host::Configuration{} : test::TestHost::VideoDriver(video_driver)) {
    initialized = driver.Initialize(host).has_value();
  }
  test::TestHost host;
  SDL3UIDriver driver;
  bool initialized = false;

  SDL_Window* Window() { return driver.State().Window(); }
};

inline WindowDesc Desc(int32_t width = 320, int32_t height = 240) {
  WindowDesc desc;
  desc.title = "kiv window test";
  desc.width = width;
  desc.height = height;
  return desc;
}

// Pumps SDL until `done` holds; false when the deadline passed first.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  if (done()) return true;
  return test::PumpUntil([&](const SDL_Event&) { return done(); }, timeout) || done();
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
