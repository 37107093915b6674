// The main of every test binary: tests never see the developer's own desktop or session bus.
// A test that needs a display starts its own X server and sets DISPLAY itself.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEO_DRIVER");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
