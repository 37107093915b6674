// A driver started the way the host starts it, for tests that link the driver directly.
#pragma once

#include <string>

#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

namespace kiv::test {

// Initialised on `video_driver` (empty: SDL's choice from the environment) with a TestHost.
struct StartedDriver {
  explicit StartedDriver(const std::string& video_driver)
      : host(video_driver.empty() ? host::Configuration{} : TestHost::VideoDriver(video_driver)) {
    initialized = driver.Initialize(host).has_value();
  }
  ui::sdl3::DriverState& State() { return driver.State(); }
  SDL_Window* Window() { return driver.State().Window(); }

  TestHost host;  // outlives the driver, whose destructor unregisters from it
  ui::sdl3::SDL3UIDriver driver;
  bool initialized = false;
};

}  // namespace kiv::test
