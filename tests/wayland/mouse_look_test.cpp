// Mouse look on a Wayland compositor that refuses pointer lock (refused at the SDL boundary;
// sway itself offers it): a Wayland client cannot put the pointer back, so what the user moves
// must reach the host as moved. Real pointer motion from a virtual pointer, at scale 1 and 2.
// Also mouse look on XWayland, where SDL goes by itself: SDL's relative mode on x11.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sdl_seam.h"
#include "tests/wayland/wayland_support.h"
#include "ui/sdl3/log.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;
using namespace wayland_test;
using events_test::Describe;

constexpr char kRefusal[] = "pointer lock refused for this test";

class WaylandMouseLookWithoutLock : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  int scale() const { return GetParam(); }
  RecordingSink& sink() { return d_.sink(); }
  WaylandDesktop d_;
};

bool Moved(const InputEvent& e) { return e.kind == InputEventKind::MouseMove && (e.dx != 0.0f || e.dy != 0.0f); }

TEST_P(WaylandMouseLookWithoutLock, EqualMotionsGiveEqualDeltas) {
  auto refuse = seam::Override<decltype(SDL_SetWindowRelativeMouseMode)>(
      "SDL_SetWindowRelativeMouseMode", [](SDL_Window* window, bool enabled) {
        if (!enabled) return __real_SDL_SetWindowRelativeMouseMode(window, false);
        return SDL_SetError("%s", kRefusal);
      });
  test::LogCapture log;
  // The pointer starts in the middle of the window: room for every motion below.
  const std::optional<test::SwayWindow> mine = d_.Mine();
  ASSERT_TRUE(mine.has_value());
  const int start_x = mine->rect.w / 2 - 20;  // window coordinates
  const int start_y = mine->rect.h / 2 - 10;
  ASSERT_TRUE(d_.sway().PointerTo((mine->rect.x + start_x) * scale(), (mine->rect.y + start_y) * scale()));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));

  d_.driver().SetMouseMode(MouseMode::Look);
  EXPECT_FALSE(d_.driver().State().relative_mouse);
  EXPECT_EQ(
      log.Count(log::Level::Warning,
                std::string("pointer lock is unavailable, mouse look recenters the pointer instead, ") + kRefusal),
      1u);
  d_.PumpFor(200ms);
  sink().Clear();

  constexpr int kMotions = 4;
  constexpr int kStepX = 10;
  constexpr int kStepY = 3;
  for (int i = 1; i <= kMotions; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(d_.sway().PointerMotion(kStepX, kStepY));
    ASSERT_TRUE(d_.PumpUntilInput(Moved));
    d_.PumpFor(100ms);
    std::vector<InputEvent> moves;
    for (const InputEvent& e : sink().inputs) {
      if (Moved(e)) moves.push_back(e);
    }
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].dx, static_cast<float>(kStepX * scale())) << Describe(moves[0]);
    EXPECT_EQ(moves[0].dy, static_cast<float>(kStepY * scale())) << Describe(moves[0]);
    // Where the pointer really is: it was not put back.
    EXPECT_EQ(moves[0].x, static_cast<float>((start_x + i * kStepX) * scale())) << Describe(moves[0]);
    EXPECT_EQ(moves[0].y, static_cast<float>((start_y + i * kStepY) * scale())) << Describe(moves[0]);
    sink().Clear();
  }

  d_.driver().SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(
      log.Count(log::Level::Warning,
                std::string("pointer lock is unavailable, mouse look recenters the pointer instead, ") + kRefusal),
      1u);
}

// Mouse look on what SDL picks by itself, x11 on XWayland: SDL's relative mode there (XInput2's
// raw motion, which Xwayland takes from the compositor's relative pointer). Each of a row of
// equal motions of the desktop's pointer reaches the host as that motion in window pixels, in
// its direction, all of them alike (no growing differences).
class XwaylandMouseLook : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  RecordingSink& sink() { return d_.sink(); }
  WaylandDesktop d_;
};

TEST_P(XwaylandMouseLook, EqualMotionsGiveEqualDeltasInTheirDirection) {
  const std::optional<test::Point> origin = d_.Origin();
  ASSERT_TRUE(origin) << "the window's place on the output";
  const DrawableSize size = d_.driver().GetDrawableSize();
  const double f = d_.window_pixel();
  // Off the middle by an odd amount: kwin puts a new window under the pointer, which may be in
  // the middle already.
  ASSERT_TRUE(d_.PointerTo(origin->x + static_cast<int>((size.width / 2 - 13) * f),
                           origin->y + static_cast<int>((size.height / 2 - 7) * f)));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  d_.driver().SetMouseMode(MouseMode::Look);
  ASSERT_TRUE(d_.driver().State().relative_mouse) << "SDL's relative mode on x11";
  d_.PumpFor(200ms);
  sink().Clear();

  struct Step {
    int dx, dy;
  };
  const Step steps[] = {{10, 3}, {10, 3}, {10, 3}, {10, 3}, {-7, -5}, {-7, -5}, {-7, -5}};
  // mutter 43 gives Xwayland its relative motions in its logical units, while its X pixels are
  // the output's: at scale 2 a delta is half the pointer's travel (SDL alone too).
  const float units = GetParam().desktop == Desktop::Mutter ? 1.0f : static_cast<float>(d_.pixels_per_unit());
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(d_.PointerMotion(steps[i].dx, steps[i].dy));
    ASSERT_TRUE(d_.PumpUntilInput(Moved));
    d_.PumpFor(100ms);
    float dx = 0, dy = 0;
    for (const InputEvent& e : sink().inputs) {
      if (!Moved(e)) continue;
      // Every record goes the motion's way.
      EXPECT_GE(e.dx * static_cast<float>(steps[i].dx), 0.0f) << Describe(e);
      EXPECT_GE(e.dy * static_cast<float>(steps[i].dy), 0.0f) << Describe(e);
      dx += e.dx;
      dy += e.dy;
    }
    EXPECT_EQ(dx, static_cast<float>(steps[i].dx) * units);
    EXPECT_EQ(dy, static_cast<float>(steps[i].dy) * units);
    sink().Clear();
  }
  d_.driver().SetMouseMode(MouseMode::Normal);
  EXPECT_FALSE(d_.driver().State().relative_mouse);
}

// On mutter the case brings the pointer in with an absolute motion (mutter's RemoteDesktop pointer,
// as a tablet, a touch screen or a virtual machine's pointer would), after which SDL took the
// motions of Xwayland's relative pointer for positions (a jump to a corner, then nothing for
// equal motions) until the driver named each raw motion after the slave it came from.
INSTANTIATE_TEST_SUITE_P(SdlPicks, XwaylandMouseLook,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1, true}, DesktopCase{Desktop::Kwin, 2, true},
                                           DesktopCase{Desktop::Mutter, 1, true}, DesktopCase{Desktop::Mutter, 2, true}),
                         CaseParamName);

INSTANTIATE_TEST_SUITE_P(Scale, WaylandMouseLookWithoutLock, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

}  // namespace
}  // namespace kiv::ui::sdl3
