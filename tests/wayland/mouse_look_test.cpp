// Mouse look on a Wayland compositor that refuses pointer lock (refused at the SDL boundary;
// sway itself offers it): a Wayland client cannot put the pointer back, so what the user moves
// must reach the host as moved. Real pointer motion from a virtual pointer, at scale 1 and 2.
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

INSTANTIATE_TEST_SUITE_P(Scale, WaylandMouseLookWithoutLock, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

}  // namespace
}  // namespace kiv::ui::sdl3
