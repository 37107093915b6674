// Keys, text and the mouse from a real Wayland compositor: sway at scale 1 and at scale 2,
// typed with wtype and pointed with a virtual pointer; GNOME's mutter and KDE's kwin, typed and
// pointed through their own input interfaces. Each test has its own desktop. What reaches the
// listener is compared, byte for byte, with what a user did; positions in window pixels (window
// coordinates × the scale). The same on each desktop's XWayland, where SDL goes by itself.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/key_cases.h"
#include "tests/support/sanitizer_hooks.h"
#include "tests/wayland/wayland_support.h"

const char* const kiv::test::kKnownSdlLeaks = kiv::ui::sdl3::wayland_test::kLibdecorPluginLeaks;

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;
using events_test::Describe;

constexpr auto kDown = InputEventKind::KeyDown;
constexpr auto kUp = InputEventKind::KeyUp;

using Key = test::KeyFields;

class WaylandInput : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  int scale() const { return static_cast<int>(GetParam().scale); }
  RecordingSink& sink() { return d_.sink(); }

  // Escape typed after whatever was sent: once its release is there, everything before it has
  // been dispatched. Its records are removed.
  ::testing::AssertionResult TypeThenMarker(const std::vector<std::string>& args) {
    if (auto r = d_.Type(args); !r) return r;
    return Marker();
  }
  // Text as the desktop types it, then the marker.
  ::testing::AssertionResult TextThenMarker(const std::string& text) {
    if (auto r = d_.TypeText(text); !r) return r;
    return Marker();
  }
  ::testing::AssertionResult Marker() {
    if (auto r = d_.Type({"-k", "Escape"}); !r) return r;
    if (!d_.PumpUntilInput([](const InputEvent& e) { return e.kind == kUp && e.key_code == 0x1B; })) {
      return ::testing::AssertionFailure() << "Escape never came back";
    }
    std::erase_if(sink().inputs, [](const InputEvent& e) { return e.key_code == 0x1B; });
    return ::testing::AssertionSuccess();
  }
  // Where the window's inside starts on the output, in output pixels.
  test::Point Origin() {
    auto origin = d_.Origin();
    EXPECT_TRUE(origin) << "the window's place on the output";
    return origin ? *origin : test::Point{};
  }

  WaylandDesktop d_;
};

TEST_P(WaylandInput, KeysArriveByPositionWithTheirModifiers) {
  // "-P"/"-p" press and release a key; "-M"/"-m" change only the modifier state, with no key.
  // Rows whose modifier changes without a key press run only where the desktop can send that;
  // GNOME keeps the Super key for itself (its overlay key).
  struct Row {
    std::vector<std::string> wtype;
    std::vector<Key> expected;
    bool modifier_state_only = false;
    bool super = false;
  };
  const Row rows[] = {
      {{"-P", "Shift_L", "-k", "a", "-p", "Shift_L"},
       {{kDown, 0x10, 0x01}, {kDown, 0x41, 0x01}, {kUp, 0x41, 0x01}, {kUp, 0x10, 0x00}}},
      {{"-M", "shift", "-k", "a", "-m", "shift"}, {{kDown, 0x41, 0x01}, {kUp, 0x41, 0x01}}, true},
      {{"-k", "Return"}, {{kDown, 0x0D, 0x00}, {kUp, 0x0D, 0x00}}},
      {{"-k", "KP_Enter"}, {{kDown, 0x0D, 0x00}, {kUp, 0x0D, 0x00}}},
      {{"-M", "ctrl", "-k", "F5", "-m", "ctrl"}, {{kDown, 0x74, 0x02}, {kUp, 0x74, 0x02}}, true},
      {{"-P", "Control_R", "-k", "Home", "-p", "Control_R"},
       {{kDown, 0x11, 0x02}, {kDown, 0x24, 0x02}, {kUp, 0x24, 0x02}, {kUp, 0x11, 0x00}}},
      {{"-P", "Alt_L", "-k", "x", "-p", "Alt_L"},
       {{kDown, 0x12, 0x04}, {kDown, 0x58, 0x04}, {kUp, 0x58, 0x04}, {kUp, 0x12, 0x00}}},
      {{"-P", "Super_L", "-k", "a", "-p", "Super_L"},
       {{kDown, 0x5B, 0x00}, {kDown, 0x41, 0x00}, {kUp, 0x41, 0x00}, {kUp, 0x5B, 0x00}},
       false,
       true},
  };
  for (const Row& row : rows) {
    if (row.modifier_state_only && !d_.ModifierStateWithoutKeys()) continue;
    if (row.super && GetParam().desktop == Desktop::Mutter) continue;
    std::string name;
    for (const std::string& a : row.wtype) name += a + " ";
    SCOPED_TRACE(name);
    sink().Clear();
    ASSERT_TRUE(TypeThenMarker(row.wtype));
    std::vector<Key> keys;
    for (const InputEvent& e : sink().inputs) {
      keys.push_back({e.kind, e.key_code, e.modifiers});
      EXPECT_TRUE(SameBytes(e, test::OnlyKeyFields(e))) << Describe(e);
    }
    EXPECT_EQ(keys, row.expected);
  }
}

// Text beyond the keymap, typed by each desktop's own means: wtype on sway (it adds the
// characters to its keymap); on kwin an input method, which kwin starts and whose text reaches
// the window through its text-input protocol. Not on mutter 43: its RemoteDesktop keysyms reach
// only keys of its keymap (for the others it logs "No keycode found for keyval e9 in current
// group" and sends nothing), and without gnome-shell it has no input method.
class WaylandTypedText : public WaylandInput {
 protected:
  void SetUp() override {
    DesktopNeeds needs;
    needs.input_method = true;
    ASSERT_TRUE(d_.Start(GetParam(), needs));
  }
};

TEST_P(WaylandTypedText, TypedTextArrivesAsCodePoints) {
  d_.driver().SetTextInput(true);
  struct Row {
    const char* text;
    std::vector<uint32_t> code_points;
  };
  const Row rows[] = {
      {"A", {0x41}},
      {"\xC3\xBC\xC3\xA9", {0xFC, 0xE9}},              // üé: outside wtype's base layout
      {"\xE6\x97\xA5\xE2\x82\xAC", {0x65E5, 0x20AC}},  // 日€
      {"\xF0\x9F\x99\x82", {0x1F642}},                 // beyond the BMP
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    sink().Clear();
    ASSERT_TRUE(TextThenMarker(row.text));
    std::vector<uint32_t> typed;
    for (const InputEvent& e : sink().inputs) {
      if (e.kind != InputEventKind::Text) continue;
      InputEvent only{};
      only.kind = InputEventKind::Text;
      only.code_point = e.code_point;
      EXPECT_TRUE(SameBytes(e, only)) << Describe(e);
      typed.push_back(e.code_point);
    }
    EXPECT_EQ(typed, row.code_points);
  }
  // With text input off, the same typing gives keys only.
  d_.driver().SetTextInput(false);
  sink().Clear();
  ASSERT_TRUE(TextThenMarker("A\xC3\xBC"));
  for (const InputEvent& e : sink().inputs) EXPECT_NE(e.kind, InputEventKind::Text) << Describe(e);
}

TEST_P(WaylandInput, ClicksWheelAndMotionInWindowPixels) {
  // An odd window pixel: at scale 2 on Wayland it is half a window coordinate, and still one
  // pixel (sway's pointer reaches it; mutter's and kwin's stop on whole logical units, so there
  // the pixel is even). The pointer is first put inside the window, so that the move has a known
  // distance. An X window on XWayland has the compositor's logical units as its pixels.
  const test::Point origin = Origin();
  const int units = static_cast<int>(d_.pixels_per_unit());
  const int odd = d_.OnSway() || units == 1 ? 1 : 0;
  auto to = [&](int x, int y) {
    const double f = d_.window_pixel();
    return d_.PointerTo(origin.x + static_cast<int>(x * f), origin.y + static_cast<int>(y * f));
  };
  ASSERT_TRUE(to(60 + odd, 120 + odd));
  ASSERT_TRUE(d_.PumpUntilInput([&](const InputEvent& e) { return e.kind == InputEventKind::MouseMove && e.x == 60 + odd; }));
  sink().Clear();
  ASSERT_TRUE(to(100 + odd, 80 + odd));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  {
    InputEvent expected{};
    expected.kind = InputEventKind::MouseMove;
    expected.x = static_cast<float>(100 + odd);
    expected.y = static_cast<float>(80 + odd);
    expected.dx = 40;
    expected.dy = -40;
    ASSERT_EQ(sink().inputs.size(), 1u);
    EXPECT_TRUE(SameBytes(sink().inputs[0], expected)) << Describe(sink().inputs[0]);
  }

  struct Press {
    int code;
    MouseButton button;
  };
  const Press presses[] = {{kBtnLeft, MouseButton::Left},
                           {kBtnMiddle, MouseButton::Middle},
                           {kBtnRight, MouseButton::Right},
                           {kBtnSide, MouseButton::X1},
                           {kBtnExtra, MouseButton::X2}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.code);
    sink().Clear();
    ASSERT_TRUE(d_.Click(p.code));
    ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseUp; }));
    ASSERT_EQ(sink().inputs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      InputEvent expected{};
      expected.kind = i == 0 ? InputEventKind::MouseDown : InputEventKind::MouseUp;
      expected.button = p.button;
      expected.x = static_cast<float>(100 + odd);
      expected.y = static_cast<float>(80 + odd);
      EXPECT_TRUE(SameBytes(sink().inputs[i], expected)) << Describe(sink().inputs[i]);
    }
  }

  struct Notches {
    int axis, notches;
    float wheel_x, wheel_y;
  };
  // Wayland's vertical axis grows downwards; the record's wheel_y is positive away from the user.
  // mutter sends a turn of several notches as one turn a notch, and Xwayland passes each notch to
  // an X window as a button press of its own (SDL 3.2 reads those): one record each, adding up.
  const Notches wheels[] = {{0, -1, 0, 1}, {0, 1, 0, -1}, {0, 3, 0, -3}, {1, -1, -1, 0}, {1, 1, 1, 0}};
  // SDL 3.4's x11 driver reads the wheel from XInput2's scroll valuators (a turn of n notches is
  // one record of n), and takes the first value of each axis after the pointer entered as the
  // base for the next: that notch is lost (SDL's, see the README's SDL faults). One each way
  // goes first, and is lost.
  const bool sdl34_on_x = d_.OnXwayland() && SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0);
  if (sdl34_on_x) {
    sink().Clear();
    for (const int axis : {0, 1}) ASSERT_TRUE(d_.Wheel(axis, 1));
    d_.PumpFor(200ms);
    EXPECT_TRUE(sink().inputs.empty()) << "SDL 3.4 took the first notch: " << Describe(sink().inputs[0]);
  }
  for (const Notches& w : wheels) {
    SCOPED_TRACE(std::to_string(w.axis) + " " + std::to_string(w.notches));
    sink().Clear();
    ASSERT_TRUE(d_.Wheel(w.axis, w.notches));
    const bool by_notch = GetParam().desktop == Desktop::Mutter || (d_.OnXwayland() && !sdl34_on_x);
    const std::size_t records = by_notch ? static_cast<std::size_t>(std::abs(w.notches)) : 1u;
    ASSERT_TRUE(d_.PumpUntil([&] { return sink().inputs.size() >= records; }));
    d_.PumpFor(50ms);
    ASSERT_EQ(sink().inputs.size(), records) << "one turn, one record";
    for (const InputEvent& e : sink().inputs) {
      InputEvent expected{};
      expected.kind = InputEventKind::MouseWheel;
      expected.x = static_cast<float>(100 + odd);
      expected.y = static_cast<float>(80 + odd);
      expected.wheel_x = w.wheel_x / static_cast<float>(records);
      expected.wheel_y = w.wheel_y / static_cast<float>(records);
      EXPECT_TRUE(SameBytes(e, expected)) << Describe(e);
    }
  }

  // Relative motion is in the compositor's logical units; the record has it in pixels.
  sink().Clear();
  ASSERT_TRUE(d_.PointerMotion(7, -3));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  InputEvent expected{};
  expected.kind = InputEventKind::MouseMove;
  expected.x = static_cast<float>(100 + odd + 7 * units);
  expected.y = static_cast<float>(80 + odd - 3 * units);
  expected.dx = static_cast<float>(7 * units);
  expected.dy = static_cast<float>(-3 * units);
  ASSERT_EQ(sink().inputs.size(), 1u);
  EXPECT_TRUE(SameBytes(sink().inputs[0], expected)) << Describe(sink().inputs[0]);
}

// The click that comes with a focus gain: each wtype plugs in a keyboard, and sway then sends
// the window its keyboard focus again. A click read in the same pump as that focus is within
// SDL's 10 ms of it, and is still delivered, once. wtype is sway's, so it runs there.
class WaylandText : public WaylandInput {};

TEST_P(WaylandText, AClickRightAfterTheFocusIsDelivered) {
  const test::Point origin = Origin();
  ASSERT_TRUE(d_.sway().PointerTo(origin.x + 33, origin.y + 47));
  ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    sink().Clear();
    ASSERT_TRUE(d_.sway().Wtype({"-k", "Shift_L"}));  // not pumped: the focus waits with the click
    ASSERT_TRUE(d_.sway().Click(kBtnLeft));
    ASSERT_TRUE(d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseUp; }));
    d_.PumpFor(50ms);
    std::vector<InputEventKind> kinds;
    for (const InputEvent& e : sink().inputs) {
      if (e.kind == InputEventKind::MouseDown || e.kind == InputEventKind::MouseUp) kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds, (std::vector<InputEventKind>{InputEventKind::MouseDown, InputEventKind::MouseUp}));
  }
}

INSTANTIATE_TEST_SUITE_P(Scale, WaylandInput,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2},
                                           DesktopCase{Desktop::Mutter, 1}, DesktopCase{Desktop::Mutter, 2},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);
// The same on what SDL picks by itself: x11 on the desktop's XWayland. At kwin's 1.5 an X window's
// pixel is a logical unit, and the X pointer is the compositor's rounded to the nearest (50.4 is
// 50, 50.5 is 51): a spot the case asks for in output pixels (truncated) still lands on its pixel.
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandInput,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1, true}, DesktopCase{Desktop::Mutter, 2, true},
                                           DesktopCase{Desktop::Kwin, 2, true}, DesktopCase{Desktop::Kwin, 1.5, true}),
                         CaseParamName);
INSTANTIATE_TEST_SUITE_P(Scale, WaylandText,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2}),
                         CaseParamName);
INSTANTIATE_TEST_SUITE_P(Scale, WaylandTypedText,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);

}  // namespace
}  // namespace kiv::ui::sdl3
