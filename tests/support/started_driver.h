// A driver started the way the host starts it, for tests that link the driver directly.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

namespace kiv::test {

// The window a test opens unless it needs another: small, titled for the test.
inline ui::WindowDesc TestWindow(const char* title, int32_t width = 320, int32_t height = 240) {
  ui::WindowDesc desc;
  desc.title = title;
  desc.width = width;
  desc.height = height;
  return desc;
}

// Initialised on `video_driver` (empty: SDL's choice from the environment) with a TestHost.
struct StartedDriver {
  explicit StartedDriver(const std::string& video_driver)
      : host(video_driver.empty() ? host::Configuration{} : TestHost::VideoDriver(video_driver)) {
    initialized = driver.Initialize(host).has_value();
  }
  // Opens the driver's window; false when it did not open.
  bool Open(const ui::WindowDesc& desc) { return driver.OpenWindow(desc).has_value(); }
  ui::sdl3::DriverState& State() { return driver.State(); }
  SDL_Window* Window() { return driver.State().Window(); }

  TestHost host;  // outlives the driver, whose destructor unregisters from it
  ui::sdl3::SDL3UIDriver driver;
  bool initialized = false;
};

}  // namespace kiv::test
