// Mouse look and mouse capture on a real X server with real pointer input (xdotool): pointer
// lock where SDL grants it, and the recentring fallback where it does not. SDL's x11 driver
// reports success for relative mode even when it did not work, so the refusal is injected at
// the SDL boundary; the warp that follows is the real one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pointer/pointer_support.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/log.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;
using log::Level;
using pointer_test::OnX11;
using pointer_test::ScreenPoint;
using pointer_test::WaitFor;
using namespace std::chrono_literals;

constexpr char kRefusal[] = "pointer lock refused for this test";

// SDL applies a capture only outside relative mode; while locked only the request is seen.
bool Captured(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MOUSE_CAPTURE) != 0; }

// The values the driver hands to SDL_CaptureMouse, passed on to the real one.
struct CaptureRequests {
  std::vector<bool> values;
  seam::OverrideGuard guard = seam::Override<decltype(SDL_CaptureMouse)>("SDL_CaptureMouse", [this](bool on) {
    values.push_back(on);
    return __real_SDL_CaptureMouse(on);
  });
};

// SDL's relative motion of the next motion event that has any.
bool WaitForRelativeMotion(float& xrel, float& yrel) {
  return test::PumpUntil(
      [&](const SDL_Event& e) {
        if (e.type != SDL_EVENT_MOUSE_MOTION || (e.motion.xrel == 0.0f && e.motion.yrel == 0.0f)) return false;
        xrel = e.motion.xrel;
        yrel = e.motion.yrel;
        return true;
      },
      5s);
}

TEST(MouseLook, LockedOnX11ThenLeavingSwitchesLockAndCaptureOff) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  SDL_Window* w = x.Window();
  ASSERT_TRUE(ScreenPoint(x, 0, 0).has_value());
  ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; }));
  test::LogCapture log;
  CaptureRequests capture;

  x.driver.SetMouseMode(MouseMode::Look);
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look);
  EXPECT_TRUE(x.driver.State().relative_mouse);
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_EQ(capture.values, std::vector<bool>{true});
  EXPECT_TRUE(log.Texts(Level::Warning).empty());

  ASSERT_TRUE(test::XdoMouseMoveRelative(x.Display(), 15, -7));
  float xrel = 0;
  float yrel = 0;
  ASSERT_TRUE(WaitForRelativeMotion(xrel, yrel)) << "relative motion arrives while locked";
  EXPECT_FLOAT_EQ(xrel, 15.0f);
  EXPECT_FLOAT_EQ(yrel, -7.0f);

  seam::Recorder calls;
  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"SDL_SetWindowRelativeMouseMode", "SDL_CaptureMouse"}));
  EXPECT_EQ(capture.values, (std::vector<bool>{true, false}));
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_FALSE(Captured(w));
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Normal);
  EXPECT_FALSE(x.driver.State().relative_mouse);
}

TEST(MouseLook, LeavingReleasesACaptureTheHostMadeAndLookAgainReentersIt) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  SDL_Window* w = x.Window();
  ASSERT_TRUE(ScreenPoint(x, 0, 0).has_value());
  ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; }));

  x.driver.CaptureMouse(true);
  EXPECT_TRUE(Captured(w));
  x.driver.CaptureMouse(false);
  EXPECT_FALSE(Captured(w));
  x.driver.CaptureMouse(true);
  ASSERT_TRUE(Captured(w));

  CaptureRequests capture;
  seam::Recorder calls;
  x.driver.SetMouseMode(MouseMode::Look);
  x.driver.SetMouseMode(MouseMode::Look);  // leaves, then enters again
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"SDL_CaptureMouse", "SDL_SetWindowRelativeMouseMode",
                                                     "SDL_SetWindowRelativeMouseMode", "SDL_CaptureMouse",
                                                     "SDL_CaptureMouse", "SDL_SetWindowRelativeMouseMode"}));
  EXPECT_EQ(capture.values, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_TRUE(x.driver.State().relative_mouse);

  x.driver.SetMouseMode(static_cast<MouseMode>(1));  // kept like Normal
  EXPECT_EQ(static_cast<int>(x.driver.State().mouse_mode), 1);
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_EQ(capture.values, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(Captured(w)) << "the host's own capture ends with mouse look";
}

TEST(MouseLook, NormalOutsideLookMakesNoSdlCall) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  seam::Recorder calls;
  x.driver.SetMouseMode(MouseMode::Normal);  // no window
  ASSERT_TRUE(x.Open());
  calls.Clear();
  x.driver.SetMouseMode(MouseMode::Normal);
  x.driver.SetMouseMode(static_cast<MouseMode>(1));
  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(calls.Total(), 0u) << ::testing::PrintToString(calls.Calls());

  // Closing the window in Look ends it without SDL; Normal then has nothing to undo.
  x.driver.SetMouseMode(MouseMode::Look);
  ASSERT_TRUE(x.driver.State().relative_mouse);
  x.driver.CloseWindow();
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Normal);
  EXPECT_FALSE(x.driver.State().relative_mouse);
  calls.Clear();
  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(calls.Total(), 0u) << ::testing::PrintToString(calls.Calls());
}

TEST(MouseLook, WithoutAWindowWaitsAndTheNextWindowRecentresWithoutLockOrCapture) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  test::LogCapture log;
  {
    seam::Recorder calls;
    x.driver.SetMouseMode(MouseMode::Look);
    EXPECT_EQ(calls.Total(), 0u) << ::testing::PrintToString(calls.Calls());
  }
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look);
  EXPECT_FALSE(x.driver.State().relative_mouse);

  ASSERT_TRUE(x.Open());
  SDL_Window* w = x.Window();
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look) << "opening a window keeps the mode";
  EXPECT_FALSE(x.driver.State().relative_mouse);
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_FALSE(Captured(w));
  EXPECT_TRUE(log.Lines().empty());

  // Leaving the pending look still releases the capture, window or not.
  CaptureRequests capture;
  seam::Recorder calls;
  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(calls.Calls(), std::vector<std::string>{"SDL_CaptureMouse"});
  EXPECT_EQ(capture.values, std::vector<bool>{false});
}

TEST(MouseLookFallback, RefusedLockWarnsOnceEachTimeAndPutsThePointerAtTheCentre) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open(320, 240));
  SDL_Window* w = x.Window();
  const std::optional<test::Point> centre = ScreenPoint(x, 160, 120);
  ASSERT_TRUE(centre.has_value());
  ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; }));

  auto refuse = seam::Override<decltype(SDL_SetWindowRelativeMouseMode)>(
      "SDL_SetWindowRelativeMouseMode", [](SDL_Window* window, bool enabled) {
        if (!enabled) return __real_SDL_SetWindowRelativeMouseMode(window, false);
        return SDL_SetError("%s", kRefusal);
      });
  test::LogCapture log;
  const std::string warning = std::string("pointer lock is unavailable, mouse look recenters the pointer instead, ") + kRefusal;

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(test::XdoMouseMove(x.Display(), centre->x - 100, centre->y + 50));
    ASSERT_EQ(test::MouseLocation(x.Display()), (test::Point{centre->x - 100, centre->y + 50}));

    x.driver.SetMouseMode(MouseMode::Look);
    EXPECT_EQ(log.Count(Level::Warning, warning), static_cast<std::size_t>(round));
    EXPECT_EQ(log.Lines().size(), static_cast<std::size_t>(round));
    EXPECT_EQ(test::MouseLocation(x.Display()), centre) << "warped at once";
    EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look);
    EXPECT_FALSE(x.driver.State().relative_mouse);
    EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
    EXPECT_TRUE(Captured(w)) << "captured all the same";
  }

  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_FALSE(Captured(w));
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
}  // namespace kiv::ui::sdl3
