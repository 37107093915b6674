// The desktop services on a real Wayland compositor: the clipboard shared with other clients
// (wl-copy and wl-paste) while the driver pumps, and mouse look through the compositor's
// relative pointer and pointer lock. On sway at scale 1 and 2, on GNOME's mutter and KDE's kwin;
// the clipboard also on what SDL picks there by itself (x11 on XWayland).
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sanitizer_hooks.h"
#include "tests/wayland/wayland_support.h"

const char* const kiv::test::kKnownSdlLeaks = kiv::ui::sdl3::wayland_test::kLibdecorPluginLeaks;

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;
using events_test::Describe;

// The cases run on each desktop: sway, GNOME's mutter and KDE's kwin.
class WaylandDesktopServices : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  int scale() const { return static_cast<int>(GetParam().scale); }
  RecordingSink& sink() { return d_.sink(); }
  WaylandDesktop d_;
};

// wl-copy and wl-paste take the selection through the data-control protocol where the desktop
// offers it (sway, kwin); on mutter 43, which does not, through a surface of their own that takes
// the keyboard focus for a moment, as wl-clipboard falls back to (the window loses and regains
// its focus meanwhile).
class WaylandClipboard : public WaylandDesktopServices {};

TEST_P(WaylandClipboard, ClipboardIsSharedWithOtherClients) {
  // Another client's text is read while the pump runs.
  const std::string outside = "from wl-copy: \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_TRUE(d_.ClipboardCopy(outside));
  std::string seen;
  ASSERT_TRUE(d_.PumpUntil([&] {
    seen = d_.driver().GetClipboardText();
    return seen == outside;
  })) << seen;

  // The driver's text is read by another client; SDL answers it from the pump. A Wayland
  // compositor takes a selection only with the serial of a recent key press or click, as when
  // a user copies: SDL uses the last one it had.
  const std::optional<test::Point> origin = d_.Origin();
  ASSERT_TRUE(origin) << "the window's place on the output";
  ASSERT_TRUE(d_.PointerTo(origin->x + 100, origin->y + 80));
  ASSERT_TRUE(d_.Click(kBtnLeft));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseUp; }));
  const std::string inside = "from kiv: \xC3\xA9 \xE2\x82\xAC\nsecond line";
  d_.driver().SetClipboardText(inside);
  d_.PumpFor(100ms);
  const auto pasted = d_.ClipboardPaste();
  ASSERT_TRUE(pasted) << "wl-paste read nothing";
  EXPECT_EQ(*pasted, inside);
  EXPECT_EQ(d_.driver().GetClipboardText(), inside);

  // And taken back by another client.
  ASSERT_TRUE(d_.ClipboardCopy("again"));
  EXPECT_TRUE(d_.PumpUntil(
      [&] {
        seen = d_.driver().GetClipboardText();
        return seen == "again";
      },
      10s))
      << seen;
}

TEST_P(WaylandDesktopServices, MouseLookLocksThePointerAndGivesRelativeMotion) {
  // Output pixels from the window's origin; odd ones where the pointer reaches them (sway's,
  // and any at scale 1), even ones where it stops on whole logical units.
  const std::optional<test::Point> origin = d_.Origin();
  ASSERT_TRUE(origin) << "the window's place on the output";
  const int odd = d_.OnSway() || scale() == 1 ? 1 : 0;
  ASSERT_TRUE(d_.PointerTo(origin->x + 200 + odd, origin->y + 160 + odd));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  sink().Clear();

  d_.driver().SetMouseMode(MouseMode::Look);
  EXPECT_TRUE(d_.driver().State().relative_mouse) << "the desktop offers the relative pointer and pointer lock";
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(d_.window()));
  d_.PumpFor(100ms);
  sink().Clear();
  // Motion in the compositor's logical units, reported in pixels.
  ASSERT_TRUE(d_.PointerMotion(5, 3));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  d_.PumpFor(50ms);
  ASSERT_EQ(sink().inputs.size(), 1u);
  const InputEvent& look = sink().inputs[0];
  EXPECT_EQ(look.kind, InputEventKind::MouseMove);
  EXPECT_EQ(look.dx, static_cast<float>(5 * scale())) << Describe(look);
  EXPECT_EQ(look.dy, static_cast<float>(3 * scale())) << Describe(look);
  const DrawableSize size = d_.driver().GetDrawableSize();
  EXPECT_GE(look.x, 0);
  EXPECT_LT(look.x, static_cast<float>(size.width));
  EXPECT_GE(look.y, 0);
  EXPECT_LT(look.y, static_cast<float>(size.height));

  // Pushed against the edge, a locked pointer keeps reporting motion.
  sink().Clear();
  ASSERT_TRUE(d_.PointerMotion(-4000, 0));
  ASSERT_TRUE(d_.PointerMotion(-7, 0));
  ASSERT_TRUE(d_.PumpUntil([&] { return sink().inputs.size() >= 2; }));
  EXPECT_EQ(sink().inputs.back().dx, static_cast<float>(-7 * scale())) << Describe(sink().inputs.back());

  // Leaving it: absolute positions again, and the lock is gone.
  d_.driver().SetMouseMode(MouseMode::Normal);
  EXPECT_FALSE(d_.driver().State().relative_mouse);
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(d_.window()));
  d_.PumpFor(100ms);
  sink().Clear();
  ASSERT_TRUE(d_.PointerTo(origin->x + 300 + odd, origin->y + 220 + odd));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  const InputEvent& normal = sink().inputs.back();
  EXPECT_EQ(normal.x, static_cast<float>(300 + odd)) << Describe(normal);
  EXPECT_EQ(normal.y, static_cast<float>(220 + odd)) << Describe(normal);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandClipboard,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2},
                                           DesktopCase{Desktop::Kwin, 2}, DesktopCase{Desktop::Mutter, 1}),
                         CaseParamName);
// The same on what SDL picks by itself, x11 on XWayland: the driver's X11 selection, and the
// compositor's bridge between it and the Wayland clients'.
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandClipboard,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1, true}, DesktopCase{Desktop::Kwin, 2, true},
                                           DesktopCase{Desktop::Mutter, 2, true}),
                         CaseParamName);
INSTANTIATE_TEST_SUITE_P(Desktops, WaylandDesktopServices,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2},
                                           DesktopCase{Desktop::Mutter, 1}, DesktopCase{Desktop::Mutter, 2},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);

}  // namespace
}  // namespace kiv::ui::sdl3
