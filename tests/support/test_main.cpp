// The main of every test binary: tests never see the developer's own desktop or session bus.
// A test that needs a display starts its own X server and sets DISPLAY itself.
#include <cstdlib>

#include <SDL3/SDL_hints.h>
#include <gtest/gtest.h>

namespace {

// SDL keeps its hints for the life of the process, through every start and stop of its
// subsystems, and the driver pins the video driver it ran on in one. Each test starts from
// SDL's defaults, so a binary run whole (not one process a test, as CTest runs it) gives each
// test what it would get alone.
class FreshSdlHints final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { SDL_ResetHints(); }
};

}  // namespace

int main(int argc, char** argv) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEO_DRIVER");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSdlHints);
  return RUN_ALL_TESTS();
}
