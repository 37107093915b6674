// The pump, the dispatch and the translation of events pushed into SDL's real queue, on SDL's
// dummy video driver (its windows have focus at once and need no display). Pixel density is
// the one value injected at the SDL boundary: x11 always reports 1.
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "tests/events/events_support.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/window_event_table.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using namespace events_test;
using test::RecordedEvent;
using test::RecordingSink;
namespace seam = test::seam;

// Fixture with a driver started on the dummy video driver, its window open, and a sink that
// records what the driver delivers. A test pushes hand-built SDL events, lets the driver pump
// them, and then reads sink_.inputs for keys, text and mouse or sink_.events for window events,
// closing and drops.
class PushedEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(started_.initialized);
    ASSERT_TRUE(started_.opened);
    // Id 0 stands for no window, so events built with it would not be addressed to an open one.
    ASSERT_NE(id(), 0u);
    // Whatever the window's opening queued is not part of any test.
    PumpFor(driver(), sink_, 30ms);
    // Starting from empty lists lets a test compare sizes directly with the number of events it
    // pushed.
    sink_.Clear();
  }
  SDL3UIDriver& driver() { return started_.driver; }
  // The id is read from the driver's state on each call, so after a window is closed and another
  // opened it names the new one. Copies taken earlier do not follow.
  uint32_t id() { return started_.WindowId(); }
  bool PumpUntilInputs(std::size_t n) {
    return PumpUntil(driver(), sink_, [&] { return sink_.inputs.size() >= n; });
  }
  // Waits for at least n events, because one pump can deliver several. A test that needs an exact
  // count has to assert it afterwards.
  bool PumpUntilEvents(std::size_t n) {
    return PumpUntil(driver(), sink_, [&] { return sink_.events.size() >= n; });
  }
  // Pushes `events`, then a marker the listener sees last (Escape, key code 0x1B): once it is
  // there, everything pushed before it has been dispatched.
  ::testing::AssertionResult PushAndDrain(const std::vector<SDL_Event>& events) {
    // Text and drop events carry bare pointers, so their strings must live until this function
    // returns. The sink is not cleared here: records from earlier calls stay in front of the new
    // ones unless the test clears them. An empty list is fine and just flushes what is already
    // queued.
    for (const SDL_Event& e : events) {
      if (auto r = Push(e); !r) return r;
    }
    if (auto r = Push(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_ESCAPE)); !r) return r;
    // The marker is recognised by key code in the last record alone. An Escape among the caller's
    // own events could therefore end the wait too early.
    const bool seen =
        PumpUntil(driver(), sink_, [&] { return !sink_.inputs.empty() && sink_.inputs.back().key_code == 0x1B; });
    if (!seen) return ::testing::AssertionFailure() << "the marker never arrived";
    // The marker is taken off again, so the caller finds just the records of its own events.
    sink_.inputs.pop_back();
    return ::testing::AssertionSuccess();
  }

  // The order of these two members matters: the sink is given the driver's address, so started_ is
  // built first and destroyed last.
  Started started_{"dummy", true};
  RecordingSink sink_{&started_.driver};
};

// Expected records start out empty and a test fills in the fields its kind uses. Compared through
// SameBytes, a value the driver leaves in some other field then fails the test.
InputEvent Record(InputEventKind kind) {
  InputEvent e{};
  e.kind = kind;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Mouse arithmetic

TEST_F(PushedEvents, MouseArithmeticAtPixelDensityTwo) {
  // The replacement is in place before the first mouse event of this test, because the driver
  // keeps a density once it has read it.
  auto density = seam::Override<decltype(SDL_GetWindowPixelDensity)>("SDL_GetWindowPixelDensity",
                                                                     [](SDL_Window*) { return 2.0f; });
  struct Row {
    const char* what;
    SDL_Event event;
    InputEvent expected;
  };
  auto button = [](InputEventKind kind, MouseButton b, float x, float y) {
    InputEvent e = Record(kind);
    e.button = b;
    e.x = x;
    e.y = y;
    return e;
  };
  auto move = [](float x, float y, float dx, float dy) {
    InputEvent e = Record(InputEventKind::MouseMove);
    e.x = x;
    e.y = y;
    e.dx = dx;
    e.dy = dy;
    return e;
  };
  auto wheel = [](float x, float y, float wx, float wy) {
    InputEvent e = Record(InputEventKind::MouseWheel);
    e.x = x;
    e.y = y;
    e.wheel_x = wx;
    e.wheel_y = wy;
    return e;
  };
  const uint32_t w = id();
  // Positions are multiplied by the density and cut toward zero: 10.7 * 2 = 21.4 gives 21, and
  // -7.9 * 2 = -15.8 gives -15, not -16. Motion deltas are scaled but keep their fraction. Wheel
  // amounts are not scaled; they become whole 120ths, so 0.001 * 120 = 0.12 ends as 0 while the
  // record is still sent. The comparison is by bytes, so the wheel at -0.004 must come out as
  // plain 0 and not as negative zero.
  const Row rows[] = {
      {"press at (10.7, 5.2)", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 1, 10.7f, 5.2f),
       button(InputEventKind::MouseDown, MouseButton::Left, 21, 10)},
      {"release of the right button", Button(SDL_EVENT_MOUSE_BUTTON_UP, w, 3, 10.7f, 5.2f),
       button(InputEventKind::MouseUp, MouseButton::Right, 21, 10)},
      {"middle button", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 2, 0, 0),
       button(InputEventKind::MouseDown, MouseButton::Middle, 0, 0)},
      {"button 0", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 0, 1, 1),
       button(InputEventKind::MouseDown, MouseButton::Other, 2, 2)},
      {"X1", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 4, 1, 1), button(InputEventKind::MouseDown, MouseButton::X1, 2, 2)},
      {"X2", Button(SDL_EVENT_MOUSE_BUTTON_UP, w, 5, 1, 1), button(InputEventKind::MouseUp, MouseButton::X2, 2, 2)},
      {"button 6", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 6, 1, 1),
       button(InputEventKind::MouseDown, MouseButton::Other, 2, 2)},
      {"button 255", Button(SDL_EVENT_MOUSE_BUTTON_UP, w, 255, 1, 1),
       button(InputEventKind::MouseUp, MouseButton::Other, 2, 2)},
      {"press left of the window, captured", Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 1, -0.3f, -7.9f),
       button(InputEventKind::MouseDown, MouseButton::Left, 0, -15)},
      {"far outside, where floats are whole", Button(SDL_EVENT_MOUSE_BUTTON_UP, w, 1, 5000000.5f, -5000000.5f),
       button(InputEventKind::MouseUp, MouseButton::Left, 10000001, -10000001)},
      {"motion (0.3, -0.3), not rounded", Motion(w, 10.7f, 5.2f, 0.3f, -0.3f), move(21, 10, 0.6f, -0.6f)},
      {"wheel 0.5", Wheel(w, 0, 0.5f, 3.6f, 1.2f), wheel(7, 2, 0, 0.5f)},
      {"wheel 0.001, still sent", Wheel(w, 0, 0.001f, 0, 0), wheel(0, 0, 0, 0)},
      {"wheel -0.004", Wheel(w, -0.004f, 0, 0, 0), wheel(0, 0, 0, 0)},
      {"wheel 1/3", Wheel(w, 0, 1.0f / 3.0f, 0, 0), wheel(0, 0, 0, 40.0f / 120.0f)},
      {"wheel flipped keeps SDL's signs", Wheel(w, -1, -2, 0, 0, SDL_MOUSEWHEEL_FLIPPED), wheel(0, 0, -1, -2)},
  };
  // All rows go through in one batch. Record i is matched with row i, which also checks that the
  // driver keeps the order and neither drops nor merges neighbouring events.
  std::vector<SDL_Event> events;
  for (const Row& row : rows) events.push_back(row.event);
  ASSERT_TRUE(PushAndDrain(events));
  ASSERT_EQ(sink_.inputs.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_TRUE(SameBytes(sink_.inputs[i], rows[i].expected))
        << "got " << Describe(sink_.inputs[i]) << "\nwant " << Describe(rows[i].expected);
  }
}

TEST_F(PushedEvents, DensityThatIsNotPositiveCountsAsOne) {
  // NaN makes every ordered comparison false, so a check written as "less than or equal to 0"
  // would let it through. With the density taken as 1, 10.7 is cut to 10 and the deltas pass
  // unchanged.
  const float bad[] = {0.0f, -2.0f, std::nanf("")};
  for (float value : bad) {
    SCOPED_TRACE(value);
    auto density = seam::Override<decltype(SDL_GetWindowPixelDensity)>("SDL_GetWindowPixelDensity",
                                                                       [value](SDL_Window*) { return value; });
    sink_.Clear();
    ASSERT_TRUE(PushAndDrain({Motion(id(), 10.7f, 5.2f, 0.5f, 0.25f)}));
    ASSERT_EQ(sink_.inputs.size(), 1u);
    EXPECT_EQ(sink_.inputs[0].x, 10.0f);
    EXPECT_EQ(sink_.inputs[0].y, 5.0f);
    EXPECT_EQ(sink_.inputs[0].dx, 0.5f);
    EXPECT_EQ(sink_.inputs[0].dy, 0.25f);
  }
}

TEST_F(PushedEvents, DensityIsKeptUntilAnEventCanChangeItOrTheWindowChanges) {
  int reads = 0;  // the first read of each case gives 2, every later one 3
  auto density = seam::Override<decltype(SDL_GetWindowPixelDensity)>(
      "SDL_GetWindowPixelDensity", [&](SDL_Window*) { return reads++ == 0 ? 2.0f : 3.0f; });
  // Each call of PushAndDrain pumps at least once, so the density has to outlast a pump and not
  // just a batch.
  for (int pump = 0; pump < 5; ++pump) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Push(Motion(id(), 1, 1, 1, 1)));
    ASSERT_TRUE(PushAndDrain({}));
  }
  // The sink is not cleared between rounds, so five rounds of ten motions add up to 50; the
  // markers have been removed.
  ASSERT_EQ(sink_.inputs.size(), 50u);
  EXPECT_EQ(reads, 1) << "one read for many pumps";
  EXPECT_EQ(sink_.inputs.back().x, 2.0f);

  // Each event after which the density may differ makes the next mouse event read it again.
  const uint32_t changes[] = {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,     SDL_EVENT_WINDOW_RESIZED,
                              SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED,  SDL_EVENT_WINDOW_DISPLAY_CHANGED,
                              SDL_EVENT_DISPLAY_CONTENT_SCALE_CHANGED, SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED};
  // The last two entries are display events, which belong to no window. They must take effect
  // although they are not addressed to the driver's window.
  for (uint32_t change : changes) {
    SCOPED_TRACE(change);
    sink_.Clear();
    // A stored density of 0 makes the driver ask SDL at the next mouse event. With reads set back
    // to 0 as well, that first answer is 2 again.
    driver().State().pixel_density = 0.0f;
    reads = 0;
    // The change sits between two motions of the same batch. The first motion gives 1 * 2 = 2 and
    // the second 1 * 3 = 3, so the stored value must be dropped when the event is dispatched, not
    // at the end of a pump.
    ASSERT_TRUE(PushAndDrain({Motion(id(), 1, 1, 0, 0), WindowEvent(change, id()), Motion(id(), 1, 1, 0, 0)}));
    ASSERT_EQ(sink_.inputs.size(), 2u);
    EXPECT_EQ(sink_.inputs[0].x, 2.0f);
    EXPECT_EQ(sink_.inputs[1].x, 3.0f);
  }
  // Window events that change nothing of the kind, and another window's, keep the value read.
  sink_.Clear();
  driver().State().pixel_density = 0.0f;
  reads = 0;
  // A needless second read would show as x = 3 in the last motion. The size change carries a
  // foreign window id, so it must not touch the density of the driver's window.
  ASSERT_TRUE(PushAndDrain({Motion(id(), 1, 1, 0, 0), WindowEvent(SDL_EVENT_WINDOW_MOVED, id()),
                            WindowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, id() + 100), Motion(id(), 1, 1, 0, 0)}));
  ASSERT_EQ(sink_.inputs.size(), 2u);
  EXPECT_EQ(sink_.inputs[1].x, 2.0f);

  // A new window is read afresh.
  driver().CloseWindow();
  WindowDesc desc;
  desc.title = "the second window";
  desc.width = 200;
  desc.height = 100;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  PumpFor(driver(), sink_, 30ms);
  sink_.Clear();
  // Starting the counter at 1 makes the next answer 3. A density kept from the closed window would
  // give 2, and the count of 2 below shows that exactly one read took place.
  reads = 1;
  ASSERT_TRUE(PushAndDrain({Motion(id(), 1, 1, 0, 0)}));
  ASSERT_EQ(sink_.inputs.size(), 1u);
  EXPECT_EQ(sink_.inputs[0].x, 3.0f);
  EXPECT_EQ(reads, 2);
}

// The recentring arithmetic, with SDL's window size and warp replaced: the real pointer is
// checked on Xvfb in the x11 tests.
TEST_F(PushedEvents, MouseLookRecentringArithmetic) {
  struct Row {
    const char* what;
    MouseMode mode;
    bool relative;
    bool size_known;  // SDL_GetWindowSize succeeds with 320x240
    float x, y, xrel, yrel;
    float dx, dy;
    bool warps;  // to the centre, or to 0,0 when the size is unknown
  };
  // The centre of 320x240 is 160,120 and the density is 1.5. In look mode the delta is the
  // distance from the centre, so x = 170 gives (170 - 160) * 1.5 = 15 and SDL's own xrel of 3 is
  // ignored. With the pointer locked or in normal mode SDL's motion counts instead: 3 * 1.5 = 4.5.
  // A pointer exactly on the centre still gives a record, with zero deltas, but no warp.
  const Row rows[] = {
      {"10 right of the centre", MouseMode::Look, false, true, 170, 120, 3, 3, 15, 0, true},
      {"on the centre", MouseMode::Look, false, true, 160, 120, 3, 3, 0, 0, false},
      {"up and left", MouseMode::Look, false, true, 150.5f, 100, 0, 0, -14.25f, -30, true},
      {"size unknown: from the corner", MouseMode::Look, false, false, 4, 2, 0, 0, 6, 3, true},
      {"pointer locked: SDL's motion", MouseMode::Look, true, true, 170, 120, 3, -2, 4.5f, -3, false},
      {"normal mode: SDL's motion", MouseMode::Normal, false, true, 170, 120, 3, -2, 4.5f, -3, false},
  };
  auto density = seam::Override<decltype(SDL_GetWindowPixelDensity)>("SDL_GetWindowPixelDensity",
                                                                     [](SDL_Window*) { return 1.5f; });
  bool size_known = true;
  auto size = seam::Override<decltype(SDL_GetWindowSize)>("SDL_GetWindowSize", [&](SDL_Window*, int* w, int* h) {
    // The failing call leaves both outputs unwritten, so the driver cannot take a size from them
    // and has to aim at 0,0.
    if (!size_known) return false;
    *w = 320;
    *h = 240;
    return true;
  });
  std::vector<std::pair<float, float>> warps;
  auto warp = seam::Override<decltype(SDL_WarpMouseInWindow)>(
      "SDL_WarpMouseInWindow", [&](SDL_Window*, float x, float y) { warps.emplace_back(x, y); });
  // Clearing the stored density makes the first row read the 1.5 set above.
  driver().State().pixel_density = 0.0f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sink_.Clear();
    warps.clear();
    size_known = row.size_known;
    // The mode is written straight into the driver's state, so each row sets up its case without
    // asking SDL to capture or lock a pointer.
    driver().State().mouse_mode = row.mode;
    driver().State().relative_mouse = row.relative;
    driver().State().look_anchor.reset();  // each row: the pointer not yet put at the aim by an earlier one
    ASSERT_TRUE(PushAndDrain({Motion(id(), row.x, row.y, row.xrel, row.yrel)}));
    ASSERT_EQ(sink_.inputs.size(), 1u);
    InputEvent expected = Record(InputEventKind::MouseMove);
    // Recentring affects the deltas alone. The position sent is still where the pointer was: 150.5
    // * 1.5 = 225.75 gives 225.
    expected.x = std::trunc(row.x * 1.5f);
    expected.y = std::trunc(row.y * 1.5f);
    expected.dx = row.dx;
    expected.dy = row.dy;
    EXPECT_TRUE(SameBytes(sink_.inputs[0], expected)) << Describe(sink_.inputs[0]);
    const std::vector<std::pair<float, float>> centre{row.size_known ? std::pair{160.0f, 120.0f}
                                                                     : std::pair{0.0f, 0.0f}};
    const std::vector<std::pair<float, float>> none;
    // Comparing whole lists checks the number of warps as well as the target, so a second warp for
    // one motion fails too.
    EXPECT_EQ(warps, row.warps ? centre : none);
  }
}

TEST(PushedEventsNoWindow, DensityIsOneWithoutAWindow) {
  Started s("dummy", false);
  ASSERT_TRUE(s.initialized);
  ASSERT_EQ(s.WindowId(), 0u);
  RecordingSink sink;
  // The recorder is created after the driver has started, so the count at the end covers the pump
  // and not the start-up.
  seam::Recorder sdl;
  // With no window, events with no window id are the driver's.
  ASSERT_TRUE(Push(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, 0, 1, 10.7f, 5.2f)));
  ASSERT_TRUE(PumpUntil(s.driver, sink, [&] { return !sink.inputs.empty(); }));
  EXPECT_EQ(sink.inputs[0].x, 10.0f);
  EXPECT_EQ(sink.inputs[0].y, 5.0f);
  // Without a window there is nothing to ask SDL about; the density of 1 has to come from the
  // driver itself.
  EXPECT_EQ(sdl.Count("SDL_GetWindowPixelDensity"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Keys and text

TEST_F(PushedEvents, KeyRecordsCarryCodeModifiersAndRepeat) {
  // The expected codes and flags are plain numbers, so a changed constant in the driver's headers
  // cannot go unnoticed. Shift is 1, Ctrl is 2 and Alt is 4, which makes Shift with the right Alt
  // key 0x05.
  struct Row {
    const char* what;
    SDL_Event event;
    bool sent;
    InputEventKind kind;
    uint16_t key_code;
    uint8_t modifiers;
    uint8_t repeat;
  };
  const uint32_t w = id();
  const Row rows[] = {
      {"Shift+A", Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_A, SDL_KMOD_LSHIFT), true, InputEventKind::KeyDown, 0x41,
       0x01, 0},
      {"Shift+Right Alt+A", Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_A, SDL_KMOD_RSHIFT | SDL_KMOD_RALT), true,
       InputEventKind::KeyDown, 0x41, 0x05, 0},
      {"Ctrl held", Key(SDL_EVENT_KEY_UP, w, SDL_SCANCODE_Z, SDL_KMOD_RCTRL), true, InputEventKind::KeyUp, 0x5A, 0x02,
       0},
      {"GUI, Caps, Num, Scroll, Mode add nothing",
       Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_1,
           SDL_KMOD_LGUI | SDL_KMOD_RGUI | SDL_KMOD_CAPS | SDL_KMOD_NUM | SDL_KMOD_SCROLL | SDL_KMOD_MODE),
       true, InputEventKind::KeyDown, 0x31, 0x00, 0},
      {"repeat", Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_SPACE, 0, true), true, InputEventKind::KeyDown, 0x20, 0, 1},
      {"the down flag is not read",
       [&] {
         // The record's kind has to follow the event type. Here the flag contradicts the type, and
         // KeyUp must win.
         SDL_Event e = Key(SDL_EVENT_KEY_UP, w, SDL_SCANCODE_F1);
         e.key.down = true;
         return e;
       }(),
       true, InputEventKind::KeyUp, 0x70, 0, 0},
      {"non-US backslash", Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_NONUSBACKSLASH), false, {}, 0, 0, 0},
      {"non-US backslash release", Key(SDL_EVENT_KEY_UP, w, SDL_SCANCODE_NONUSBACKSLASH), false, {}, 0, 0, 0},
      {"unknown scancode", Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_UNKNOWN, SDL_KMOD_LSHIFT), false, {}, 0, 0, 0},
      {"scancode past the table", Key(SDL_EVENT_KEY_DOWN, w, static_cast<SDL_Scancode>(400)), false, {}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sink_.Clear();
    ASSERT_TRUE(PushAndDrain({row.event}));
    // The marker behind the key has already arrived, so an empty list means the key was dropped
    // and is not merely late.
    if (!row.sent) {
      EXPECT_TRUE(sink_.inputs.empty());
      continue;
    }
    ASSERT_EQ(sink_.inputs.size(), 1u);
    InputEvent expected = Record(row.kind);
    expected.key_code = row.key_code;
    expected.modifiers = row.modifiers;
    expected.repeat = row.repeat;
    EXPECT_TRUE(SameBytes(sink_.inputs[0], expected)) << Describe(sink_.inputs[0]);
  }
}

TEST_F(PushedEvents, TextArrivesAsOneRecordPerCodePoint) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<uint32_t> code_points;
  };
  // Valid sequences are decoded: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. In malformed input each
  // bad byte becomes one U+FFFD, so the overlong C0 AF gives two and the encoded surrogate ED A0
  // 80 gives three. Decoding goes on after a bad byte, which is why the z behind 0x80 survives.
  // Empty and null text give no record.
  const Row rows[] = {
      {"e acute, two bytes", "\xC3\xA9", {0xE9}},
      {"a then a four-byte emoji", "a\xF0\x9F\x98\x80", {0x61, 0x1F600}},
      {"three-byte CJK", "\xE6\x97\xA5\xE6\x9C\xAC", {0x65E5, 0x672C}},
      {"a lone continuation byte", "a\x80z", {0x61, 0xFFFD, 0x7A}},
      {"a truncated sequence at the end", "b\xE2\x82", {0x62, 0xFFFD, 0xFFFD}},
      {"a byte that never starts UTF-8", "\xFF", {0xFFFD}},
      {"an overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"an encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"empty", "", {}},
      {"null", nullptr, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sink_.Clear();
    ASSERT_TRUE(PushAndDrain({Text(id(), row.text)}));
    std::vector<uint32_t> got;
    for (const InputEvent& e : sink_.inputs) {
      // The code point is copied from the record itself, so this comparison is about the other
      // fields. The code points are checked together after the loop, where a missing or extra one
      // shows as well.
      InputEvent expected = Record(InputEventKind::Text);
      expected.code_point = e.code_point;
      EXPECT_TRUE(SameBytes(e, expected)) << "only the code point is set: " << Describe(e);
      got.push_back(e.code_point);
    }
    EXPECT_EQ(got, row.code_points);
  }
}

// ---------------------------------------------------------------------------------------------
// Window events

TEST_F(PushedEvents, EveryWindowEventTypeGivesItsRecordOrNothing) {
  for (uint32_t type = SDL_EVENT_WINDOW_FIRST; type <= SDL_EVENT_WINDOW_LAST; ++type) {
    SCOPED_TRACE(type);
    sink_.Clear();
    // Focus events earlier in the walk change the driver's focus, so the value to compare with is
    // taken anew for each type.
    const bool focus_before = driver().HasFocus();
    ASSERT_TRUE(PushAndDrain({WindowEvent(type, id())}));
    EXPECT_TRUE(sink_.inputs.empty());
    // The driver's own table supplies the expectation here, which checks the dispatch against the
    // table. Whether the table itself is right is checked by MatchesTheKindsTheHostIsPromised.
    const WindowEventRow* row = FindWindowEventRow(type);
    if (row == nullptr) {
      EXPECT_TRUE(sink_.events.empty());
      EXPECT_EQ(driver().HasFocus(), focus_before);
      continue;
    }
    ASSERT_EQ(sink_.events.size(), 1u);
    const RecordedEvent& got = sink_.events[0];
    EXPECT_EQ(got.kind, row->kind);
    // A monitor update counts as a setup event too, so every class except Plain must arrive as
    // one.
    EXPECT_EQ(got.is_setup, row->cls != EventClass::Plain);
    EXPECT_EQ(got.is_monitor, row->cls == EventClass::MonitorUpdate);
    EXPECT_FALSE(got.is_drop);
    EXPECT_EQ(got.setup_flag, 0);
    EXPECT_EQ(got.update_flag, row->cls == EventClass::MonitorUpdate ? 1 : 0);
    if (row->focus != FocusEffect::None) {
      // The sink noted HasFocus during the callback. The driver must therefore update its focus
      // before it calls the listener, or a host that asks from inside the callback gets the old
      // answer.
      EXPECT_EQ(got.has_focus_then, row->focus == FocusEffect::Gained) << "HasFocus inside the listener";
    }
  }
}

TEST(WindowEventTable, MatchesTheKindsTheHostIsPromised) {
  struct Row {
    uint32_t sdl_type;
    UIEventKind kind;
    EventClass cls;
  };
  const Row expected[] = {
      {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, UIEventKind::Resized, EventClass::Setup},
      {SDL_EVENT_WINDOW_MINIMIZED, UIEventKind::Minimized, EventClass::Plain},
      {SDL_EVENT_WINDOW_RESTORED, UIEventKind::Restored, EventClass::Plain},
      {SDL_EVENT_WINDOW_FOCUS_GAINED, UIEventKind::FocusChanged, EventClass::Setup},
      {SDL_EVENT_WINDOW_FOCUS_LOST, UIEventKind::FocusChanged, EventClass::Setup},
      {SDL_EVENT_WINDOW_CLOSE_REQUESTED, UIEventKind::CloseRequested, EventClass::Plain},
      {SDL_EVENT_WINDOW_DISPLAY_CHANGED, UIEventKind::MonitorChanged, EventClass::MonitorUpdate},
      {SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, UIEventKind::DisplayScaleChanged, EventClass::Setup},
  };
  // Equal sizes together with a lookup for each row leave no room for an extra entry that this
  // list does not name.
  ASSERT_EQ(std::size(expected), kWindowEventTable.size());
  for (const Row& row : expected) {
    SCOPED_TRACE(row.sdl_type);
    const WindowEventRow* got = FindWindowEventRow(row.sdl_type);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->kind, row.kind);
    EXPECT_EQ(got->cls, row.cls);
  }
  EXPECT_EQ(FindWindowEventRow(SDL_EVENT_WINDOW_RESIZED), nullptr) << "Resized follows the size in pixels";
  // The loop above has asserted that both rows exist, so the pointers can be used without a
  // further check.
  EXPECT_EQ(FindWindowEventRow(SDL_EVENT_WINDOW_FOCUS_GAINED)->focus, FocusEffect::Gained);
  EXPECT_EQ(FindWindowEventRow(SDL_EVENT_WINDOW_FOCUS_LOST)->focus, FocusEffect::Lost);
}

TEST_F(PushedEvents, AnotherWindowsEventsChangeNothingAndReachNobody) {
  SDL_Window* other = SDL_CreateWindow("another window", 100, 100, 0);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  const uint32_t other_id = SDL_GetWindowID(other);
  ASSERT_NE(other_id, id());
  // The new window took the focus from the driver's; give it back, as a window manager would.
  ASSERT_TRUE(PushAndDrain({WindowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED, id())}));
  sink_.Clear();
  ASSERT_TRUE(driver().HasFocus());
  // The name is static because the pushed drop holds just its pointer, which must still be valid
  // when the pump takes it.
  static const char kName[] = "/tmp/other.txt";
  // Builds one event of each window type and then key, text, mouse and drop events, all with the
  // given window id, so both halves of the test send the same load.
  auto all_for = [](uint32_t w) {
    std::vector<SDL_Event> events;
    for (uint32_t type = SDL_EVENT_WINDOW_FIRST; type <= SDL_EVENT_WINDOW_LAST; ++type)
      events.push_back(WindowEvent(type, w));
    events.push_back(WindowEvent(SDL_EVENT_WINDOW_FOCUS_LOST, w));  // the last word on focus
    events.push_back(Key(SDL_EVENT_KEY_DOWN, w, SDL_SCANCODE_A));
    events.push_back(Key(SDL_EVENT_KEY_UP, w, SDL_SCANCODE_A));
    events.push_back(Text(w, "x"));
    events.push_back(Motion(w, 1, 1, 1, 1));
    events.push_back(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, w, 1, 1, 1));
    events.push_back(Button(SDL_EVENT_MOUSE_BUTTON_UP, w, 1, 1, 1));
    events.push_back(Wheel(w, 0, 1, 1, 1));
    events.push_back(Drop(SDL_EVENT_DROP_FILE, w, kName));
    return events;
  };
  ASSERT_TRUE(PushAndDrain(all_for(other_id)));
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_TRUE(sink_.inputs.empty());
  // The foreign batch ends its window events with a focus loss, so the driver would have lost its
  // focus here if it had not compared window ids.
  EXPECT_TRUE(driver().HasFocus());
  // The same events for the driver's own window all arrive: the test above can fail.
  ASSERT_TRUE(PushAndDrain(all_for(id())));
  // Each table row gives one event; the two more are the additional focus loss and the dropped
  // file. The seven inputs are key down, key up, text, motion, button down, button up and wheel.
  EXPECT_EQ(sink_.events.size(), kWindowEventTable.size() + 2);
  EXPECT_EQ(sink_.inputs.size(), 7u);
  EXPECT_FALSE(driver().HasFocus());
  SDL_DestroyWindow(other);
}

// ---------------------------------------------------------------------------------------------
// Close and quit

TEST_F(PushedEvents, WindowCloseRequestLeavesThePumpRunning) {
  ASSERT_TRUE(Push(WindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, id())));
  ASSERT_TRUE(PumpUntilEvents(1));
  EXPECT_EQ(sink_.events[0].kind, UIEventKind::CloseRequested);
  EXPECT_FALSE(sink_.events[0].is_setup);
  EXPECT_FALSE(driver().State().quit_requested);
  // A close request for the window is passed on to the host and nothing more, so the pump still
  // returns true. SDL_EVENT_QUIT in the next test behaves differently.
  EXPECT_TRUE(driver().PumpEvents(sink_, 0));
}

TEST_F(PushedEvents, QuitGivesOneCloseRequestAndEveryLaterPumpReturnsFalse) {
  ASSERT_TRUE(Push(Blank(SDL_EVENT_QUIT)));
  // The loop is written out because PumpUntil discards what PumpEvents returns. It stops at the
  // first recorded event, so result belongs to the very pump that delivered the close request.
  bool result = true;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (sink_.events.empty() && std::chrono::steady_clock::now() < deadline) result = driver().PumpEvents(sink_, 10);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_FALSE(result) << "the pump that saw the quit";
  EXPECT_EQ(sink_.events[0].kind, UIEventKind::CloseRequested);
  EXPECT_FALSE(sink_.events[0].is_setup);
  EXPECT_FALSE(driver().PumpEvents(sink_, 0));
  EXPECT_FALSE(driver().PumpEvents(sink_, 1));
  // The quit has to be remembered beyond the window and even beyond Shutdown, and without sending
  // a second close request, as the unchanged count at the end shows.
  driver().CloseWindow();
  EXPECT_FALSE(driver().PumpEvents(sink_, 0));
  driver().Shutdown();
  EXPECT_FALSE(driver().PumpEvents(sink_, 0));
  EXPECT_EQ(sink_.events.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// File drops

TEST_F(PushedEvents, DroppedFileArrivesWithItsNameAndOtherDropEventsAreIgnored) {
  // The name holds a space and two- and three-byte UTF-8 characters, which must reach the path
  // byte for byte.
  static const char kName[] = "/tmp/a b/\xC3\xBC\xC3\xA9 \xE6\x97\xA5.txt";
  static const char kText[] = "some text";
  const kiv::memory::Counters before = kiv::memory::GetCounters();
  ASSERT_TRUE(PushAndDrain({Drop(SDL_EVENT_DROP_BEGIN, id(), nullptr), Drop(SDL_EVENT_DROP_POSITION, id(), nullptr),
                            Drop(SDL_EVENT_DROP_TEXT, id(), kText), Drop(SDL_EVENT_DROP_FILE, id(), kName),
                            Drop(SDL_EVENT_DROP_FILE, id(), nullptr), Drop(SDL_EVENT_DROP_COMPLETE, id(), nullptr)}));
  // Of the six drop events just the file with a name counts. A file drop whose name is null is
  // skipped in the same way as begin, position, text and complete.
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].kind, UIEventKind::FileDropped);
  EXPECT_TRUE(sink_.events[0].is_drop);
  EXPECT_EQ(sink_.events[0].path.native(), kName);
  const kiv::memory::Counters after = kiv::memory::GetCounters();
  EXPECT_GT(after.allocations, before.allocations) << "the path is the event's own copy";
}

// ---------------------------------------------------------------------------------------------
// The pump itself

TEST_F(PushedEvents, EmptyPumpWithoutTimeoutPollsOnceAndCallsNobody) {
  seam::Recorder sdl;
  EXPECT_TRUE(driver().PumpEvents(sink_, 0));
  // With a time-out of 0 the pump must poll and not call a waiting function. The whole call list
  // is compared, so any other recorded SDL call fails the test too.
  EXPECT_EQ(sdl.Calls(), std::vector<std::string>{"SDL_PollEvent"});
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_TRUE(sink_.inputs.empty());
  EXPECT_EQ(driver().State().event_sink, nullptr);
}

TEST_F(PushedEvents, PumpWaitsOnlyForTheFirstEventAndDrainsTheRest) {
  std::vector<SDL_Event> events;
  for (int i = 0; i < 5; ++i) events.push_back(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_B));
  // The keys are queued before the recorder exists and before the pump starts, so the first wait
  // finds an event ready and the 250 ms are not used up.
  for (const SDL_Event& e : events) ASSERT_TRUE(Push(e));
  seam::Recorder sdl;
  IUIEventSink* during = nullptr;
  // A local class cannot reach the variables of the function around it, so the probe gets pointers
  // to the driver and to during. Both must be set before the first pump.
  struct Probe final : IUIEventSink {
    SDL3UIDriver* driver;
    IUIEventSink** during;
    int inputs = 0;
    void OnEvent(const UIEvent&) override {}
    void OnInput(const InputEvent&) override {
      ++inputs;
      *during = driver->State().event_sink;
    }
  } probe;
  probe.driver = &driver();
  probe.during = &during;
  EXPECT_TRUE(driver().PumpEvents(probe, 250));
  EXPECT_EQ(probe.inputs, 5);
  EXPECT_EQ(during, &probe) << "the listener is held while the pump runs";
  EXPECT_EQ(driver().State().event_sink, nullptr);
  const std::vector<std::string> calls = sdl.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "SDL_WaitEventTimeout");
  EXPECT_EQ(sdl.Count("SDL_WaitEventTimeout"), 1u);
  EXPECT_EQ(sdl.Count("SDL_PollEvent"), 5u) << "four more events and the empty poll";
}

TEST_F(PushedEvents, ListenerThatThrowsIsNotKeptByTheDriver) {
  struct Throwing final : IUIEventSink {
    void OnEvent(const UIEvent&) override {}
    void OnInput(const InputEvent&) override { throw 7; }
  } throwing;
  ASSERT_TRUE(Push(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_B)));
  // The driver has to release the listener while the exception passes through. Otherwise its state
  // would keep pointing at a local object that is gone when the test ends.
  EXPECT_THROW(driver().PumpEvents(throwing, 250), int);
  EXPECT_EQ(driver().State().event_sink, nullptr);
}

TEST_F(PushedEvents, PumpInsideAListenerGivesTheOuterPumpItsListenerBack) {
  struct Nesting final : IUIEventSink {
    SDL3UIDriver* driver;
    RecordingSink inner;
    IUIEventSink* after_inner = nullptr;
    int inputs = 0;
    void OnEvent(const UIEvent&) override {}
    void OnInput(const InputEvent&) override {
      // Just the first input starts a nested pump; later ones are counted and nothing else.
      if (inputs++ > 0) return;
      driver->PumpEvents(inner, 0);
      // The nested pump puts its own listener in place. Reading the state right after it returns
      // shows whether the earlier listener came back; a pump that simply reset the pointer to null
      // would leave the outer one without a listener halfway through.
      after_inner = driver->State().event_sink;
    }
  } nesting;
  nesting.driver = &driver();
  ASSERT_TRUE(Push(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_B)));
  ASSERT_TRUE(PumpUntil(driver(), nesting, [&] { return nesting.inputs > 0; }));
  EXPECT_EQ(nesting.after_inner, &nesting);
  EXPECT_EQ(driver().State().event_sink, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Wake

TEST_F(PushedEvents, WakeFromAnotherThreadEndsAWaitingPumpAndReachesNobody) {
  // The flag is written on the other thread and read here after the join.
  std::atomic<bool> woke{false};
  std::thread waker([&] {
    // The delay gives the main thread time to enter the pump and start waiting, which is the case
    // this test is about.
    std::this_thread::sleep_for(50ms);
    woke = driver().Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  const bool result = driver().PumpEvents(sink_, 5000);
  // The time is taken before the join, so waiting for the thread to finish is not counted.
  const auto waited = std::chrono::steady_clock::now() - start;
  waker.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(result);
  EXPECT_LT(waited, 2500ms) << "ended by the wake, not the time-out";
  // A further pump makes sure the wake does not turn up late as an event for the listener.
  PumpFor(driver(), sink_, 30ms);
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_TRUE(sink_.inputs.empty());
}

TEST(PushedEventsWake, FalseBeforeInitializeAndWhenHeadless) {
  {
    SDL3UIDriver driver;
    EXPECT_FALSE(driver.Wake());
  }
  // SDL has no video driver of this name. Initialisation still succeeds, but without video, and
  // that is what headless means in these tests.
  Started headless("nonsense", false);
  ASSERT_TRUE(headless.initialized);
  ASSERT_FALSE(headless.State().VideoInitialized());
  EXPECT_FALSE(headless.driver.Wake());
  RecordingSink sink;
  EXPECT_TRUE(headless.driver.PumpEvents(sink, 0)) << "the pump runs headless too";
}

// A host paces its loop by the pump's time-out, also where SDL's own wait returns at once because
// its event queue is not running: headless, never initialised, shut down. The listener is
// called for nothing and the result stays true.
TEST(PushedEventsWait, PumpWaitsForItsTimeOutWithoutAnEventQueue) {
  constexpr auto kTimeout = 120ms;
  struct Case {
    const char* name;
    const char* video_driver;  // nullptr: the driver is never initialised
    bool shut_down;
  };
  for (const Case& c : {Case{"headless", "nonsense", false}, Case{"never initialised", nullptr, false},
                        Case{"shut down", "dummy", true}}) {
    SCOPED_TRACE(c.name);
    // Started is built just for the cases that name a video driver; otherwise driver keeps
    // pointing at plain, which is never initialised. No case sees a quit, so even after Shutdown
    // the pump has to return true.
    std::optional<Started> started;
    SDL3UIDriver plain;
    SDL3UIDriver* driver = &plain;
    if (c.video_driver != nullptr) {
      started.emplace(c.video_driver, false);
      ASSERT_TRUE(started->initialized);
      driver = &started->driver;
      if (c.shut_down) driver->Shutdown();
    }
    // The case is meaningful just without SDL's event subsystem. With it running, SDL's own wait
    // could supply the delay that the driver has to provide here.
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_EVENTS)) << "no event queue for SDL to wait on";
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver->PumpEvents(sink, static_cast<int32_t>(kTimeout.count())));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound is the point of the test: a pump that returns early would turn a host's
    // paced loop into a busy one.
    EXPECT_GE(waited, kTimeout);
    EXPECT_LT(waited, kTimeout + 2s) << "the time-out, not a wait for ever";
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(sink.inputs.empty());
    const auto poll_start = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver->PumpEvents(sink, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - poll_start, kTimeout) << "time-out 0 never waits";
  }
}

// ---------------------------------------------------------------------------------------------
// Memory

// Counts without allocating, so the counters see only the driver.
struct CountingSink final : IUIEventSink {
  void OnEvent(const UIEvent&) override { ++events; }
  void OnInput(const InputEvent& e) override {
    ++inputs;
    // Text and mouse records carry key code 0, so last_key equals 0x1B just when Escape was the
    // latest input.
    last_key = e.key_code;
  }
  std::size_t events = 0, inputs = 0;
  uint16_t last_key = 0;
};

// No seam override here: the seam's own lookup of a long function name allocates.
TEST_F(PushedEvents, ThousandsOfKeyTextAndMouseEventsAllocateNothing) {
  static const char kText[] = "a\xC3\xA9\xF0\x9F\x98\x80";  // three code points
  std::vector<SDL_Event> batch;
  // The batch is filled before the first counter reading, because growing the vector allocates.
  // One pass adds eight events, which become nine inputs, as the text counts three times, and one
  // focus event.
  for (int i = 0; i < 250; ++i) {
    batch.push_back(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_W, SDL_KMOD_LSHIFT));
    batch.push_back(Key(SDL_EVENT_KEY_UP, id(), SDL_SCANCODE_W));
    batch.push_back(Text(id(), kText));
    batch.push_back(Motion(id(), 3.5f, 4.5f, 1.25f, -1));
    batch.push_back(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, id(), 1, 2, 2));
    batch.push_back(Button(SDL_EVENT_MOUSE_BUTTON_UP, id(), 1, 2, 2));
    batch.push_back(Wheel(id(), 0, 1, 2, 2));
    batch.push_back(WindowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED, id()));
  }
  CountingSink sink;
  const kiv::memory::Counters before = kiv::memory::GetCounters();
  for (int round = 0; round < 4; ++round) {
    for (const SDL_Event& e : batch) ASSERT_TRUE(Push(e));
    ASSERT_TRUE(Push(Key(SDL_EVENT_KEY_DOWN, id(), SDL_SCANCODE_ESCAPE)));
    // The wait is written out because PumpUntil takes a std::function, which may allocate and
    // would then be counted against the driver.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (sink.last_key != 0x1B && std::chrono::steady_clock::now() < deadline) driver().PumpEvents(sink, 10);
    ASSERT_EQ(sink.last_key, 0x1B);
    // Without this reset the next round would see the old Escape and stop before pumping anything.
    sink.last_key = 0;
  }
  const kiv::memory::Counters after = kiv::memory::GetCounters();
  // Each round gives 250 * 9 inputs and one Escape, 2251 in all, so four rounds make 9004. The
  // focus events number 1000 although the window already has the focus: repeated gains are passed
  // on as well.
  EXPECT_EQ(sink.inputs, 4u * (250u * 9u + 1u));
  EXPECT_EQ(sink.events, 4u * 250u);
  EXPECT_EQ(after.allocations, before.allocations);
  // Equal allocation counts mean nothing new was allocated; equal live blocks mean nothing older
  // was released either.
  EXPECT_EQ(after.live_blocks, before.live_blocks);
}

}  // namespace
}  // namespace kiv::ui::sdl3
