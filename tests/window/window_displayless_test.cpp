// What a host gets on SDL's displayless video drivers, dummy and offscreen: fullscreen takes the
// display's size (with a Resized record), and mouse look is SDL's relative mode, not the
// recentring fallback.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using log::Level;

class Displayless : public ::testing::TestWithParam<std::string> {};

TEST_P(Displayless, FullscreenTakesTheDisplaysSizeAndSaysResized) {
  test::StartedDriver s(GetParam());
  ASSERT_TRUE(s.initialized);
  ASSERT_TRUE(s.Open(test::TestWindow("displayless", 401, 299)));
  const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(SDL_GetDisplayForWindow(s.Window()));
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->w, 401) << "the display must differ from the window for the test to tell";
  test::RecordingSink sink(&s.driver);
  s.driver.PumpEvents(sink, 0);
  sink.Clear();

  s.driver.SetFullscreen(true, false, 0, 0, 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (sink.CountEvents(UIEventKind::Resized) == 0 && std::chrono::steady_clock::now() < deadline) {
    s.driver.PumpEvents(sink, 10);
  }
  EXPECT_GE(sink.CountEvents(UIEventKind::Resized), 1u);
  const DrawableSize size = s.driver.GetDrawableSize();
  EXPECT_EQ(size.width, desktop->w);
  EXPECT_EQ(size.height, desktop->h);
}

TEST_P(Displayless, MouseLookIsSdlsRelativeMode) {
  test::StartedDriver s(GetParam());
  ASSERT_TRUE(s.initialized);
  ASSERT_TRUE(s.Open(test::TestWindow("displayless")));
  test::LogCapture logs;
  s.driver.SetMouseMode(MouseMode::Look);
  // SDL 3.4's offscreen driver has no relative mode (3.2's SDL granted it there): mouse look
  // then takes the recentring fallback and says so, as on any desktop that refuses pointer lock.
  const bool refused = GetParam() == "offscreen" && SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0);
  EXPECT_EQ(s.State().relative_mouse, !refused);
  EXPECT_EQ(SDL_GetWindowRelativeMouseMode(s.Window()), !refused);
  if (refused) {
    EXPECT_EQ(
        logs.Texts(Level::Warning),
        std::vector<std::string>{
            "pointer lock is unavailable, mouse look recenters the pointer instead, That operation is not supported"});
  } else {
    EXPECT_TRUE(logs.Texts(Level::Warning).empty()) << "no fallback warning";
  }
  s.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(s.Window()));
}

INSTANTIATE_TEST_SUITE_P(Drivers, Displayless, ::testing::Values("dummy", "offscreen"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace kiv::ui::sdl3
