// Events from a real X server: Xvfb with openbox, driven by xdotool and by other X clients,
// each test with its own server. What reaches the listener is compared with what a user did.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/events/events_support.h"
#include "tests/support/display.h"
#include "tests/support/key_cases.h"
#include "tests/support/sdl_seam.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using namespace events_test;
using test::RecordingSink;
using test::Xid;
namespace seam = test::seam;

class X11Events : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    x_ = test::XServer::Start(Options(), &why);
    ASSERT_TRUE(x_) << why;
    env_ = std::make_unique<test::ScopedDisplayEnv>(x_->display());
    started_ = std::make_unique<Started>("", true);
    ASSERT_TRUE(started_->initialized);
    ASSERT_TRUE(started_->opened);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    Result<NativeWindow> native = driver().GetNativeWindow();
    ASSERT_TRUE(native.has_value());
    xid_ = static_cast<Xid>(native->window);
    ASSERT_TRUE(PumpUntil(driver(), sink_, [&] {
      const test::Geometry g = test::WindowGeometry(display(), xid_);
      return driver().HasFocus() && g.viewable;
    })) << "the window is shown with focus";
    PumpFor(driver(), sink_, 100ms);
    sink_.Clear();
  }
  virtual test::XServerOptions Options() const {
    test::XServerOptions options;
    options.window_manager = true;
    return options;
  }
  void TearDown() override {
    started_.reset();
    env_.reset();
    x_.reset();
  }
  const std::string& display() const { return x_->display(); }
  SDL3UIDriver& driver() { return started_->driver; }
  bool PumpUntilInput(const std::function<bool(const InputEvent&)>& match) {
    return PumpUntil(driver(), sink_, [&] {
      for (const InputEvent& e : sink_.inputs) {
        if (match(e)) return true;
      }
      return false;
    });
  }
  bool PumpUntilEvent(UIEventKind kind) {
    return PumpUntil(driver(), sink_, [&] { return sink_.CountEvents(kind) > 0; });
  }
  // Escape pressed and released after whatever was sent: once its release is there, the keys
  // before it have all been dispatched. Its two records are removed.
  ::testing::AssertionResult KeysThenMarker(const std::string& keys) {
    if (auto r = test::XdoKey(display(), 0, keys); !r) return r;
    if (auto r = test::XdoKey(display(), 0, "Escape"); !r) return r;
    if (!PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::KeyUp && e.key_code == 0x1B; })) {
      return ::testing::AssertionFailure() << "Escape never came back after " << keys;
    }
    std::erase_if(sink_.inputs, [](const InputEvent& e) { return e.key_code == 0x1B; });
    return ::testing::AssertionSuccess();
  }
  test::Geometry Geometry() { return test::WindowGeometry(display(), xid_); }

  std::unique_ptr<test::XServer> x_;
  std::unique_ptr<test::ScopedDisplayEnv> env_;
  std::unique_ptr<Started> started_;
  RecordingSink sink_{nullptr};
  Xid xid_ = 0;
};

using Key = test::KeyFields;
constexpr auto kDown = InputEventKind::KeyDown;
constexpr auto kUp = InputEventKind::KeyUp;

std::vector<Key> Keys(const std::vector<InputEvent>& inputs) {
  std::vector<Key> keys;
  for (const InputEvent& e : inputs) {
    if (e.kind == kDown || e.kind == kUp) keys.push_back({e.kind, e.key_code, e.modifiers});
  }
  return keys;
}

// SDL's view of the keys, to show that the key the driver left out did reach SDL.
bool SDLCALL WatchScancodes(void* userdata, SDL_Event* event) {
  if (event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP) {
    static_cast<std::vector<int>*>(userdata)->push_back(event->key.scancode);
  }
  return true;
}

TEST_F(X11Events, KeysArriveByPositionWithTheirModifiers) {
  // xdotool presses a modifier key's own modifier first (Shift_L before Shift_R) and releases
  // in the order it pressed: the scancodes SDL saw show which physical keys were involved. The
  // records expected are the shared sequences the Windows tests hold their platform to as well.
  struct Row {
    const char* keys;
    std::vector<int> scancodes;
  };
  const Row scancodes_of[] = {
      {"shift+a", {225, 4, 225, 4}},
      {"Shift_L", {225, 225}},
      {"Shift_R", {225, 229, 225, 229}},
      {"KP_Enter", {88, 88}},
      {"Return", {40, 40}},
      {"super+a", {227, 4, 227, 4}},
      {"Shift_L+Alt_R+a", {225, 226, 230, 4, 225, 226, 230, 4}},
      {"ctrl+F5", {224, 62, 224, 62}},
  };
  ASSERT_EQ(std::size(scancodes_of), std::size(test::kKeySequences));
  for (const test::KeySequence& sequence : test::kKeySequences) {
    const auto row = std::find_if(std::begin(scancodes_of), std::end(scancodes_of),
                                  [&](const Row& r) { return std::string_view(r.keys) == sequence.xdotool; });
    ASSERT_NE(row, std::end(scancodes_of)) << sequence.xdotool;
    std::vector<Key> expected;
    for (const test::KeyRecord& r : sequence.records) {
      if (r.key_code == 0) break;
      expected.push_back({r.down ? kDown : kUp, r.key_code, r.modifiers});
    }
    SCOPED_TRACE(row->keys);
    sink_.Clear();
    std::vector<int> scancodes;
    ASSERT_TRUE(SDL_AddEventWatch(WatchScancodes, &scancodes));
    ASSERT_TRUE(KeysThenMarker(row->keys));
    SDL_RemoveEventWatch(WatchScancodes, &scancodes);
    std::erase(scancodes, int{SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(scancodes, row->scancodes);
    EXPECT_EQ(Keys(sink_.inputs), expected);
    for (const InputEvent& e : sink_.inputs) {
      EXPECT_TRUE(SameBytes(e, test::OnlyKeyFields(e))) << Describe(e);
    }
  }
}

TEST_F(X11Events, TypedKeysGiveTheCodeOfTheirPlaceAndTheirModifiers) {
  // The shared table the Windows tests walk as well: the KeyDown of each chord's last key.
  for (const test::KeyCase& c : test::kTypedKeys) {
    SCOPED_TRACE(c.xdotool);
    sink_.Clear();
    ASSERT_TRUE(test::XdoKey(display(), 0, c.xdotool));
    ASSERT_TRUE(PumpUntilInput([&](const InputEvent& e) { return e.kind == kUp && e.key_code == c.key_code; }))
        << "no key-up of " << c.key_code;
    const auto down = std::find_if(sink_.inputs.begin(), sink_.inputs.end(),
                                   [&](const InputEvent& e) { return e.kind == kDown && e.key_code == c.key_code; });
    ASSERT_NE(down, sink_.inputs.end());
    EXPECT_EQ(int{down->modifiers}, int{c.modifiers});
    EXPECT_EQ(down->repeat, 0);
  }
}

TEST_F(X11Events, NonUsBackslashKeySendsNothing) {
  // On a German layout "<" sits only on the key beside the left Shift: the 102nd key.
  ASSERT_TRUE(test::SetKeyboardLayout(display(), "de"));
  PumpFor(driver(), sink_, 200ms);  // SDL rereads the keymap
  std::vector<int> scancodes;
  ASSERT_TRUE(SDL_AddEventWatch(WatchScancodes, &scancodes));
  sink_.Clear();
  ASSERT_TRUE(KeysThenMarker("less"));
  SDL_RemoveEventWatch(WatchScancodes, &scancodes);
  EXPECT_EQ(std::count(scancodes.begin(), scancodes.end(), int{SDL_SCANCODE_NONUSBACKSLASH}), 2)
      << "SDL saw the press and the release";
  EXPECT_TRUE(sink_.inputs.empty()) << Describe(sink_.inputs.front());
}

TEST_F(X11Events, TypedCharactersArriveAsCodePoints) {
  driver().SetTextInput(true);
  ASSERT_TRUE(test::SetKeyboardLayout(display(), "de"));
  PumpFor(driver(), sink_, 200ms);
  struct Row {
    const char* text;
    std::vector<uint32_t> code_points;
    uint16_t key_code;  // of the key typed last, by its US position
  };
  const Row rows[] = {
      {"\xC3\xBC", {0xFC}, 0xDB},  // ü, on the US "[" key
      {"z", {0x7A}, 0x59},         // German z sits where US y is
      {"A", {0x41}, 0x41},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    sink_.Clear();
    ASSERT_TRUE(test::XdoType(display(), 0, row.text, 50));
    ASSERT_TRUE(test::XdoKey(display(), 0, "Escape"));
    ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == kUp && e.key_code == 0x1B; }));
    std::vector<uint32_t> typed;
    uint16_t last_key = 0;
    for (const InputEvent& e : sink_.inputs) {
      if (e.kind == InputEventKind::Text) {
        InputEvent only{};
        only.kind = InputEventKind::Text;
        only.code_point = e.code_point;
        EXPECT_TRUE(SameBytes(e, only)) << Describe(e);
        typed.push_back(e.code_point);
      }
      if (e.kind == kDown && e.key_code != 0x10 && e.key_code != 0x1B) last_key = e.key_code;
    }
    EXPECT_EQ(typed, row.code_points);
    EXPECT_EQ(last_key, row.key_code);
  }
}

TEST_F(X11Events, ClicksWheelAndMotionInWindowPixels) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 50, g.y + 40));
  ASSERT_TRUE(PumpUntilInput(
      [](const InputEvent& e) { return e.kind == InputEventKind::MouseMove && e.x == 50 && e.y == 40; }));

  struct Click {
    int xdo_button;
    InputEventKind expect_kind;
    MouseButton button;      // for presses and releases
    float wheel_x, wheel_y;  // for the wheel
  };
  const Click clicks[] = {
      {1, InputEventKind::MouseDown, MouseButton::Left, 0, 0},
      {2, InputEventKind::MouseDown, MouseButton::Middle, 0, 0},
      {3, InputEventKind::MouseDown, MouseButton::Right, 0, 0},
      {4, InputEventKind::MouseWheel, {}, 0, 1},
      {5, InputEventKind::MouseWheel, {}, 0, -1},
      {6, InputEventKind::MouseWheel, {}, -1, 0},
      {7, InputEventKind::MouseWheel, {}, 1, 0},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.xdo_button);
    sink_.Clear();
    ASSERT_TRUE(test::XdoClick(display(), c.xdo_button));
    if (c.expect_kind == InputEventKind::MouseDown) {
      ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseUp; }));
      PumpFor(driver(), sink_, 50ms);
      ASSERT_EQ(sink_.inputs.size(), 2u) << "one click, one press and one release";
      for (std::size_t i = 0; i < 2; ++i) {
        InputEvent expected{};
        expected.kind = i == 0 ? InputEventKind::MouseDown : InputEventKind::MouseUp;
        expected.button = c.button;
        expected.x = 50;
        expected.y = 40;
        EXPECT_TRUE(SameBytes(sink_.inputs[i], expected)) << Describe(sink_.inputs[i]);
      }
    } else {
      ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseWheel; }));
      PumpFor(driver(), sink_, 50ms);
      ASSERT_EQ(sink_.inputs.size(), 1u) << "one notch, one record";
      InputEvent expected{};
      expected.kind = InputEventKind::MouseWheel;
      expected.x = 50;
      expected.y = 40;
      expected.wheel_x = c.wheel_x;
      expected.wheel_y = c.wheel_y;
      EXPECT_TRUE(SameBytes(sink_.inputs[0], expected)) << Describe(sink_.inputs[0]);
    }
  }

  sink_.Clear();
  ASSERT_TRUE(test::XdoMouseMoveRelative(display(), 7, -3));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  InputEvent expected{};
  expected.kind = InputEventKind::MouseMove;
  expected.x = 57;
  expected.y = 37;
  expected.dx = 7;
  expected.dy = -3;
  EXPECT_TRUE(SameBytes(sink_.inputs[0], expected)) << Describe(sink_.inputs[0]);
}

// SDL 3.4 gets each button event twice through XInput2 (the pointer's own device and the
// master); a quick click would be two. The real repeats stay: two clicks in quick succession
// are two, and a button held across pumps is one press and one release.
TEST_F(X11Events, EachClickIsOnePressAndOneReleaseHowEverFast) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 31, g.y + 17));
  ASSERT_TRUE(PumpUntilInput(
      [](const InputEvent& e) { return e.kind == InputEventKind::MouseMove && e.x == 31 && e.y == 17; }));
  auto kinds = [&] {
    std::vector<InputEventKind> got;
    for (const InputEvent& e : sink_.inputs) {
      if (e.kind == InputEventKind::MouseMove) continue;
      got.push_back(e.kind);
      EXPECT_EQ(e.button, MouseButton::Left) << Describe(e);
      EXPECT_EQ(e.x, 31) << Describe(e);
      EXPECT_EQ(e.y, 17) << Describe(e);
    }
    return got;
  };
  const std::vector<InputEventKind> pair = {InputEventKind::MouseDown, InputEventKind::MouseUp};
  std::vector<InputEventKind> three_pairs;
  for (int i = 0; i < 3; ++i) three_pairs.insert(three_pairs.end(), pair.begin(), pair.end());
  auto ups = [&] {
    std::size_t n = 0;
    for (const InputEvent& e : sink_.inputs) n += e.kind == InputEventKind::MouseUp ? 1 : 0;
    return n;
  };

  sink_.Clear();
  ASSERT_TRUE(test::XdoClicks(display(), 1, 3, 40));
  ASSERT_TRUE(PumpUntilInput([&](const InputEvent&) { return ups() >= 3; }));
  PumpFor(driver(), sink_, 100ms);
  EXPECT_EQ(kinds(), three_pairs) << "three quick clicks, three pairs";

  sink_.Clear();
  ASSERT_TRUE(test::XdoButton(display(), 1, true));
  PumpFor(driver(), sink_, 150ms);
  ASSERT_TRUE(test::XdoButton(display(), 1, false));
  ASSERT_TRUE(PumpUntilInput([&](const InputEvent&) { return ups() >= 1; }));
  PumpFor(driver(), sink_, 100ms);
  EXPECT_EQ(kinds(), pair) << "a button held across pumps";
}

// Presses and releases, in order, with their buttons.
struct Press {
  InputEventKind kind;
  MouseButton button;
  bool operator==(const Press&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Press& p) {
  return os << (p.kind == InputEventKind::MouseDown ? "down " : "up ") << int{static_cast<uint8_t>(p.button)};
}
// The whole list, as gtest cuts a long vector: "D1 U1 D1 U1 ...".
std::string Spelled(const std::vector<Press>& presses) {
  std::string out;
  for (const Press& p : presses) {
    out += (p.kind == InputEventKind::MouseDown ? "D" : "U") + std::to_string(static_cast<int>(p.button)) + " ";
  }
  return out;
}
std::vector<Press> Presses(const std::vector<InputEvent>& inputs) {
  std::vector<Press> got;
  for (const InputEvent& e : inputs) {
    if (e.kind == InputEventKind::MouseDown || e.kind == InputEventKind::MouseUp) got.push_back({e.kind, e.button});
  }
  return got;
}
std::vector<Press> Clicks(MouseButton button, int count) {
  std::vector<Press> want;
  for (int i = 0; i < count; ++i) {
    want.push_back({InputEventKind::MouseDown, button});
    want.push_back({InputEventKind::MouseUp, button});
  }
  return want;
}

::testing::AssertionResult SetPointerMap(const std::string& display, const std::string& map) {
  const test::RunResult r = test::Run({"xmodmap", "-display", display, "-e", "pointer = " + map}, test::kToolTimeout);
  if (r.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xmodmap: " << r.err;
}

// `count` quick clicks of the xdotool button, pumped until as many releases came, then a while
// longer for any copy.
std::vector<Press> ClickAndCollect(SDL3UIDriver& driver, RecordingSink& sink, const std::string& display,
                                   int xdo_button, int count) {
  sink.Clear();
  EXPECT_TRUE(test::XdoClicks(display, xdo_button, count, 15));
  auto ups = [&] {
    int n = 0;
    for (const Press& p : Presses(sink.inputs)) n += p.kind == InputEventKind::MouseUp ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(PumpUntil(
      driver, sink, [&] { return ups() >= count; }, 10s))
      << ups() << " of " << count;
  PumpFor(driver, sink, 150ms);
  return Presses(sink.inputs);
}

// The button a host gets is the one the user meant: after the pointer's button map, as the core
// protocol reports it. Each click is one press and one release, also after more clicks than a
// store of recent events would hold.
TEST_F(X11Events, ClicksGiveTheMappedButtonOnceEach) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 23, g.y + 29));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  struct Row {
    const char* map;
    int xdo_button;  // as the device numbers it
    MouseButton meant;
    int clicks;
  };
  const Row rows[] = {
      {"1 2 3", 1, MouseButton::Left, 40},
      {"3 2 1", 1, MouseButton::Right, 40},  // a left-handed pointer
      {"3 2 1", 3, MouseButton::Left, 3},
      {"3 2 1", 2, MouseButton::Middle, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.map) + ", button " + std::to_string(row.xdo_button));
    ASSERT_TRUE(SetPointerMap(display(), row.map));
    PumpFor(driver(), sink_, 200ms);  // SDL rereads the map
    const std::vector<Press> got = ClickAndCollect(driver(), sink_, display(), row.xdo_button, row.clicks);
    EXPECT_EQ(got, Clicks(row.meant, row.clicks)) << Spelled(got);
  }
}

// `count` clicks of the xdotool button, each held 80 ms as a hand holds it, pumped until as
// many releases came, then a while longer for any copy.
std::vector<Press> HeldClicksAndCollect(SDL3UIDriver& driver, RecordingSink& sink, const std::string& display,
                                        int xdo_button, int count) {
  sink.Clear();
  std::vector<std::string> argv = {"xdotool"};
  for (int i = 0; i < count; ++i) {
    const std::string b = std::to_string(xdo_button);
    argv.insert(argv.end(), {"mousedown", b, "sleep", "0.08", "mouseup", b, "sleep", "0.04"});
  }
  const test::RunResult r = test::Run(argv, test::kToolTimeout, {{"DISPLAY", display}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto ups = [&] {
    int n = 0;
    for (const Press& p : Presses(sink.inputs)) n += p.kind == InputEventKind::MouseUp ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(PumpUntil(
      driver, sink, [&] { return ups() >= count; }, 5s))
      << ups() << " of " << count;
  PumpFor(driver, sink, 150ms);
  return Presses(sink.inputs);
}

// A window manager that lets go of its click-to-focus grab late, while the next click's button
// is already down (openbox on a busy machine): the X server then gives the master pointer's
// copies of the replayed click's release and of the next press to no client, while the
// pointer's own device reports every one. Each click still arrives once, with the button the
// user meant. The grab here is the test's own, so no window manager holds one there first.
class X11EventsGrabbedClicks : public X11Events {
 protected:
  test::XServerOptions Options() const override { return {}; }
};

TEST_F(X11EventsGrabbedClicks, ClicksLetGoLateArriveOnceEach) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 19, g.y + 27));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  std::string why;
  auto dir = test::TempDir::Create("kiv-late-replay", &why);
  ASSERT_TRUE(dir) << why;
  struct Row {
    const char* map;
    int xdo_button;
    MouseButton meant;
  };
  const Row rows[] = {
      {"1 2 3", 1, MouseButton::Left},
      {"3 2 1", 1, MouseButton::Right},
      {"3 2 1", 3, MouseButton::Left},
  };
  constexpr int kClicks = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.map) + ", button " + std::to_string(row.xdo_button));
    ASSERT_TRUE(SetPointerMap(display(), row.map));
    PumpFor(driver(), sink_, 200ms);
    auto grab = test::StartLateReplay(display(), xid_, 20ms, *dir, &why);  // well inside the 80 ms hold
    ASSERT_TRUE(grab) << why;
    const std::vector<Press> got = HeldClicksAndCollect(driver(), sink_, display(), row.xdo_button, kClicks);
    grab->Stop();
    EXPECT_EQ(got, Clicks(row.meant, kClicks)) << Spelled(got);
  }
}

// A click into the window while another window has the keyboard focus: the click that gives
// the window its focus is delivered, once.
TEST_F(X11Events, AClickIntoAWindowWithoutTheFocusIsDelivered) {
  SDL_Window* other = SDL_CreateWindow("another window", 200, 150, 0);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  const auto other_xid =
      static_cast<Xid>(SDL_GetNumberProperty(SDL_GetWindowProperties(other), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  ASSERT_TRUE(test::XdoActivate(display(), other_xid));
  ASSERT_TRUE(PumpUntil(driver(), sink_, [&] {
    return !driver().HasFocus() && (SDL_GetWindowFlags(other) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }));
  const test::Geometry g = Geometry();
  const test::Geometry o = test::WindowGeometry(display(), other_xid);
  ASSERT_TRUE(g.known && o.known);
  // A point of the driver's window that the other window does not cover.
  int x = g.x + g.w - 7, y = g.y + g.h - 5;
  if (x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h) x = o.x + o.w + 3;
  ASSERT_LT(x, g.x + g.w) << "the other window covers the driver's";
  ASSERT_TRUE(test::XdoMouseMove(display(), x, y));
  PumpFor(driver(), sink_, 150ms);
  ASSERT_FALSE(driver().HasFocus());
  EXPECT_EQ(ClickAndCollect(driver(), sink_, display(), 1, 1), Clicks(MouseButton::Left, 1));
  EXPECT_TRUE(PumpUntil(driver(), sink_, [&] { return driver().HasFocus(); })) << "openbox focuses on a click";
  SDL_DestroyWindow(other);
}

// A click the window manager takes (openbox moves a window on Alt and a drag): the pointer's
// master is grabbed, the slave's copies still reach the window. No press may stay held.
TEST_F(X11Events, AClickTheWindowManagerTakesLeavesNoButtonHeld) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 37, g.y + 19));
  PumpFor(driver(), sink_, 150ms);
  const std::vector<std::vector<std::string>> gestures = {
      {"keydown", "alt", "mousedown", "1", "sleep", "0.2", "mouseup", "1", "keyup", "alt"},
      {"keydown", "alt", "click", "1", "keyup", "alt"},
  };
  for (const std::vector<std::string>& gesture : gestures) {
    SCOPED_TRACE(gesture[3]);
    sink_.Clear();
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), gesture.begin(), gesture.end());
    const test::RunResult r = test::Run(argv, test::kToolTimeout);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(KeysThenMarker("space"));  // every event of the gesture has been dispatched
    int held = 0;
    for (const Press& p : Presses(sink_.inputs)) held += p.kind == InputEventKind::MouseDown ? 1 : -1;
    EXPECT_EQ(held, 0) << ::testing::PrintToString(Presses(sink_.inputs));
    EXPECT_EQ(SDL_GetMouseState(nullptr, nullptr), 0u) << "SDL holds no button";
  }
}

// Two drivers share SDL's connection and what the driver does to its button events: the one
// that stops leaves the other as it was.
TEST_F(X11Events, ASecondDriverStoppingLeavesEachClickOnce) {
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 41, g.y + 13));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  {
    Started second("", true);
    ASSERT_TRUE(second.initialized);
    ASSERT_TRUE(second.opened);
    ASSERT_TRUE(test::XdoActivate(display(), xid_));
    ASSERT_TRUE(PumpUntil(driver(), sink_, [&] { return driver().HasFocus(); }));
    ASSERT_TRUE(test::XdoMouseMove(display(), g.x + 43, g.y + 15));
    EXPECT_EQ(ClickAndCollect(driver(), sink_, display(), 1, 3), Clicks(MouseButton::Left, 3)) << "both running";
    second.driver.Shutdown();
  }
  EXPECT_EQ(ClickAndCollect(driver(), sink_, display(), 1, 3), Clicks(MouseButton::Left, 3)) << "one stopped";
  ASSERT_TRUE(SetPointerMap(display(), "3 2 1"));
  PumpFor(driver(), sink_, 200ms);
  EXPECT_EQ(ClickAndCollect(driver(), sink_, display(), 1, 3), Clicks(MouseButton::Right, 3)) << "left-handed";
}

TEST_F(X11Events, CloseRequestFromTheWindowManagerKeepsThePumpRunning) {
  ASSERT_TRUE(test::SendDeleteWindow(display(), xid_));
  ASSERT_TRUE(PumpUntilEvent(UIEventKind::CloseRequested));
  PumpFor(driver(), sink_, 200ms);
  EXPECT_EQ(sink_.CountEvents(UIEventKind::CloseRequested), 1u);
  EXPECT_FALSE(driver().State().quit_requested);
  EXPECT_TRUE(driver().PumpEvents(sink_, 0));
  EXPECT_NE(driver().State().Window(), nullptr) << "closing is the host's decision";
}

TEST_F(X11Events, MinimiseAndRestoreUnderTheWindowManager) {
  RecordingSink with_focus(&driver());
  ASSERT_TRUE(test::XdoMinimize(display(), xid_));
  ASSERT_TRUE(PumpUntil(driver(), with_focus, [&] { return with_focus.CountEvents(UIEventKind::Minimized) > 0; }));
  ASSERT_TRUE(test::XdoActivate(display(), xid_));
  ASSERT_TRUE(PumpUntil(driver(), with_focus,
                        [&] { return with_focus.CountEvents(UIEventKind::Restored) > 0 && driver().HasFocus(); }));
  std::vector<UIEventKind> kinds;
  for (const auto& e : with_focus.events) {
    if (e.kind == UIEventKind::Minimized || e.kind == UIEventKind::Restored) kinds.push_back(e.kind);
  }
  EXPECT_EQ(kinds, (std::vector<UIEventKind>{UIEventKind::Minimized, UIEventKind::Restored}));
  EXPECT_EQ(with_focus.events.back().kind, UIEventKind::FocusChanged) << "focus comes back with the window";
  EXPECT_TRUE(with_focus.events.back().has_focus_then);
}

TEST_F(X11Events, ResizeGivesOneResizedFromThePixelSize) {
  ASSERT_TRUE(test::XdoWindowSize(display(), xid_, 400, 300));
  ASSERT_TRUE(PumpUntil(driver(), sink_, [&] {
    const DrawableSize size = driver().GetDrawableSize();
    return sink_.CountEvents(UIEventKind::Resized) > 0 && size.width == 400 && size.height == 300;
  }));
  PumpFor(driver(), sink_, 200ms);
  EXPECT_EQ(sink_.CountEvents(UIEventKind::Resized), 1u);
  for (const auto& e : sink_.events) {
    if (e.kind != UIEventKind::Resized) continue;
    EXPECT_TRUE(e.is_setup);
    EXPECT_FALSE(e.is_monitor);
    EXPECT_EQ(e.setup_flag, 0);
  }
}

TEST_F(X11Events, FocusLostToAnotherWindowAndRegained) {
  RecordingSink with_focus(&driver());
  SDL_Window* other = SDL_CreateWindow("another window", 200, 150, 0);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  const auto other_xid =
      static_cast<Xid>(SDL_GetNumberProperty(SDL_GetWindowProperties(other), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  ASSERT_NE(other_xid, 0u);
  ASSERT_TRUE(test::XdoActivate(display(), other_xid));
  ASSERT_TRUE(PumpUntil(driver(), with_focus, [&] {
    return !driver().HasFocus() && (SDL_GetWindowFlags(other) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }));
  PumpFor(driver(), with_focus, 100ms);
  EXPECT_FALSE(driver().HasFocus()) << "the other window's focus events change nothing";
  ASSERT_FALSE(with_focus.events.empty());
  EXPECT_EQ(with_focus.events.back().kind, UIEventKind::FocusChanged);
  EXPECT_FALSE(with_focus.events.back().has_focus_then);

  // Keys typed into the other window reach nobody.
  with_focus.Clear();
  ASSERT_TRUE(test::XdoKey(display(), 0, "b"));
  PumpFor(driver(), with_focus, 200ms);
  EXPECT_TRUE(with_focus.inputs.empty());

  ASSERT_TRUE(test::XdoActivate(display(), xid_));
  ASSERT_TRUE(PumpUntil(driver(), with_focus, [&] { return driver().HasFocus(); }));
  ASSERT_EQ(with_focus.CountEvents(UIEventKind::FocusChanged), 1u);
  EXPECT_TRUE(with_focus.events.back().has_focus_then);
  SDL_DestroyWindow(other);
}

TEST_F(X11Events, FileDroppedOverXdndArrivesWithItsName) {
  std::string why;
  auto dir = test::TempDir::Create("kiv-drop", &why);
  ASSERT_TRUE(dir) << why;
  const std::string path = dir->path() + "/a b \xC3\xBC\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC #1%.txt";
  std::ofstream(path) << "dropped";
  RecordingSink drops;
  ASSERT_TRUE(test::XdndDropFile(display(), xid_, {test::FileUri(path)}, test::kToolTimeout,
                                 [&] { driver().PumpEvents(drops, 0); }));
  ASSERT_TRUE(PumpUntil(driver(), drops, [&] { return drops.CountEvents(UIEventKind::FileDropped) > 0; }));
  PumpFor(driver(), drops, 100ms);
  ASSERT_EQ(drops.CountEvents(UIEventKind::FileDropped), 1u);
  for (const auto& e : drops.events) {
    if (e.kind != UIEventKind::FileDropped) continue;
    EXPECT_TRUE(e.is_drop);
    EXPECT_EQ(e.path.native(), path);
  }
}

TEST_F(X11Events, MouseLookWithoutPointerLockRecentresThePointer) {
  auto density = seam::Override<decltype(SDL_GetWindowPixelDensity)>("SDL_GetWindowPixelDensity",
                                                                     [](SDL_Window*) { return 1.5f; });
  driver().State().pixel_density = 0.0f;  // forget the density read before the override
  const test::Geometry g = Geometry();
  ASSERT_TRUE(g.known);
  int w = 0, h = 0;
  ASSERT_TRUE(SDL_GetWindowSize(driver().State().Window(), &w, &h));
  // The centre in whole units, where a pointer can stop, whatever the size.
  const test::Point centre{g.x + w / 2, g.y + h / 2};
  ASSERT_TRUE(test::XdoMouseMove(display(), centre.x - 20, centre.y));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  sink_.Clear();

  driver().State().mouse_mode = MouseMode::Look;
  driver().State().relative_mouse = false;
  seam::Recorder sdl;
  ASSERT_TRUE(test::XdoMouseMove(display(), centre.x + 10, centre.y));
  ASSERT_TRUE(PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }));
  InputEvent expected{};
  expected.kind = InputEventKind::MouseMove;
  expected.x = static_cast<float>(w / 2 + 10) * 1.5f;
  expected.y = static_cast<float>(h / 2) * 1.5f;
  expected.dx = 15;
  expected.dy = 0;
  EXPECT_TRUE(SameBytes(sink_.inputs[0], expected)) << Describe(sink_.inputs[0]);
  EXPECT_EQ(sdl.Count("SDL_WarpMouseInWindow"), 1u);

  // The warp puts the pointer on the centre, and the motion it makes there reports nothing.
  std::optional<test::Point> at;
  ASSERT_TRUE(PumpUntil(driver(), sink_, [&] {
    at = test::MouseLocation(display());
    return at && *at == centre && sink_.inputs.size() >= 2;
  })) << (at ? *at : test::Point{});
  PumpFor(driver(), sink_, 100ms);
  ASSERT_EQ(sink_.inputs.size(), 2u);
  EXPECT_EQ(sink_.inputs[1].kind, InputEventKind::MouseMove);
  EXPECT_EQ(sink_.inputs[1].dx, 0.0f);
  EXPECT_EQ(sink_.inputs[1].dy, 0.0f);
  EXPECT_EQ(sdl.Count("SDL_WarpMouseInWindow"), 1u) << "no warp from the centre";
}

// A host that runs SDL's video itself, on a server with a window manager, and starts the driver
// beside it.
class X11HostVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    test::XServerOptions options;
    options.window_manager = true;
    x_ = test::XServer::Start(options, &why);
    ASSERT_TRUE(x_) << why;
    env_ = std::make_unique<test::ScopedDisplayEnv>(x_->display());
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    video_ = true;
  }
  void TearDown() override {
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    env_.reset();
    x_.reset();
  }

  std::unique_ptr<test::XServer> x_;
  std::unique_ptr<test::ScopedDisplayEnv> env_;
  bool video_ = false;
};
class X11HostHook : public X11HostVideo {};
class X11HostConverter : public X11HostVideo {};

// SDL keeps one X11 event hook. A host's own stays in force while the driver runs and after it
// stops, and the driver's clicks stay one each beside it.
std::atomic<int> g_host_hook_calls{0};
bool SDLCALL CountingHook(void* /*userdata*/, XEvent* /*event*/) {
  ++g_host_hook_calls;
  return true;
}

TEST_F(X11HostHook, TheHostsHookKeepsBeingCalled) {
  // The host sets its hook first, as a host with its own windows does.
  SDL_SetX11EventHook(&CountingHook, nullptr);
  g_host_hook_calls = 0;
  {
    Started started("", true);
    ASSERT_TRUE(started.opened);
    RecordingSink sink(nullptr);
    const auto xid = static_cast<Xid>(started.driver.GetNativeWindow()->window);
    ASSERT_TRUE(PumpUntil(started.driver, sink, [&] {
      return started.driver.HasFocus() && test::WindowGeometry(x_->display(), xid).viewable;
    }));
    const test::Geometry g = test::WindowGeometry(x_->display(), xid);
    ASSERT_TRUE(test::XdoMouseMove(x_->display(), g.x + 10, g.y + 10));
    PumpFor(started.driver, sink, 100ms);
    EXPECT_EQ(ClickAndCollect(started.driver, sink, x_->display(), 1, 3), Clicks(MouseButton::Left, 3));
    EXPECT_GT(g_host_hook_calls.load(), 0) << "while the driver runs";
    started.driver.Shutdown();
  }
  g_host_hook_calls = 0;
  SDL_Window* own = SDL_CreateWindow("the host's window", 160, 120, 0);
  ASSERT_NE(own, nullptr) << SDL_GetError();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (int i = 0; g_host_hook_calls.load() == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
    (void)test::XdoMouseMoveRelative(x_->display(), i % 2 == 0 ? 5 : -5, 0);
    SDL_PumpEvents();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(g_host_hook_calls.load(), 0) << "after the driver stopped";
  SDL_DestroyWindow(own);
  SDL_SetX11EventHook(nullptr, nullptr);
}

// A host that wraps Xlib's converter of XInputExtension events itself, after the driver did,
// keeps its own in force through Shutdown: the driver's, beneath it, then passes events on.
// Xlib's types stay opaque here (its header's macros collide with the contract's names).
using HostConverter = int (*)(void* display, void* cookie, void* wire);
std::atomic<int> g_host_converter_calls{0};
HostConverter g_host_previous = nullptr;
int CountingConverter(void* display, void* cookie, void* wire) {
  ++g_host_converter_calls;
  return g_host_previous(display, cookie, wire);
}

TEST_F(X11HostConverter, TheHostsOwnStaysInForceAfterShutdown) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(x11, nullptr);
  using Set = HostConverter (*)(void*, int, HostConverter);
  using Query = int (*)(void*, const char*, int*, int*, int*);
  const auto set = reinterpret_cast<Set>(dlsym(x11, "XESetWireToEventCookie"));
  const auto query = reinterpret_cast<Query>(dlsym(x11, "XQueryExtension"));
  ASSERT_TRUE(set != nullptr && query != nullptr);
  void* display = nullptr;
  int opcode = 0, first_event = 0, first_error = 0;
  {
    Started started("", true);
    ASSERT_TRUE(started.opened);
    RecordingSink sink(nullptr);
    Result<NativeWindow> native = started.driver.GetNativeWindow();
    ASSERT_TRUE(native.has_value());
    display = native->display;
    ASSERT_TRUE(query(display, "XInputExtension", &opcode, &first_event, &first_error));
    g_host_previous = set(display, opcode, &CountingConverter);  // on top of the driver's
    ASSERT_NE(g_host_previous, nullptr);
    const auto xid = static_cast<Xid>(native->window);
    ASSERT_TRUE(PumpUntil(started.driver, sink, [&] {
      return started.driver.HasFocus() && test::WindowGeometry(x_->display(), xid).viewable;
    }));
    const test::Geometry g = test::WindowGeometry(x_->display(), xid);
    ASSERT_TRUE(test::XdoMouseMove(x_->display(), g.x + 12, g.y + 14));
    PumpFor(started.driver, sink, 100ms);
    EXPECT_EQ(ClickAndCollect(started.driver, sink, x_->display(), 1, 3), Clicks(MouseButton::Left, 3))
        << "the driver's route works beneath the host's";
    EXPECT_GT(g_host_converter_calls.load(), 0);
    started.driver.Shutdown();
  }
  g_host_converter_calls = 0;
  SDL_Window* own = SDL_CreateWindow("the host's window", 160, 120, 0);
  ASSERT_NE(own, nullptr) << SDL_GetError();
  const auto own_xid =
      static_cast<Xid>(SDL_GetNumberProperty(SDL_GetWindowProperties(own), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  test::Geometry og;
  for (int i = 0; i < 100 && !(og = test::WindowGeometry(x_->display(), own_xid)).viewable; ++i) SDL_PumpEvents();
  ASSERT_TRUE(og.viewable);
  ASSERT_TRUE(test::XdoMouseMove(x_->display(), og.x + 20, og.y + 20));
  int presses = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (presses == 0 && std::chrono::steady_clock::now() < deadline) {
    (void)test::XdoClick(x_->display(), 1);
    for (SDL_Event e; SDL_WaitEventTimeout(&e, 50);) presses += e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ? 1 : 0;
  }
  EXPECT_GT(g_host_converter_calls.load(), 0) << "the host's converter is still called";
  EXPECT_GT(presses, 0) << "and SDL still gets its clicks through both";
  EXPECT_EQ(set(display, opcode, g_host_previous), &CountingConverter) << "still the one in force";
  SDL_DestroyWindow(own);
  dlclose(x11);
}

}  // namespace
}  // namespace kiv::ui::sdl3
