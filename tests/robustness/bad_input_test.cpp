// Bad input across the whole driver interface, one table per kind of mistake: enum values out
// of range, string views that are not terminated or hold a NUL, huge and malformed text, and
// every operation in a state where it makes no sense. Each row says what the caller gets.
//
// Everything runs on SDL's dummy video driver. Message boxes and file dialogs are answered at
// the SDL boundary, since the point here is what the driver hands SDL and what it makes of the
// answer, not the dialog itself (tests/dialogs shows real ones).
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/events/events_support.h"
#include "tests/support/sdl_seam.h"
#include "tests/support/sdl_windows.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::string_literals;
using events_test::PumpFor;
using events_test::Started;
using test::RecordingSink;
namespace seam = test::seam;

// What SDL was handed by the last message box or file dialog, and a canned answer.
struct DialogSpy {
  // The lambdas hold this spy's address, so a spy has to stay where it was built for as long as
  // its overrides are in force. Strings are copied into the fields during the call, so tests can
  // read them after the driver has released its own buffers.
  DialogSpy()
      : box(seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox",
                                                         [this](const SDL_MessageBoxData* data, int* id) {
                                                           flags = data->flags;
                                                           title = data->title;
                                                           message = data->message;
                                                           labels.clear();
                                                           for (int i = 0; i < data->numbuttons; ++i)
                                                             labels.emplace_back(data->buttons[i].text);
                                                           *id = 0;
                                                           return true;
                                                         })),
        simple(seam::Override<decltype(SDL_ShowSimpleMessageBox)>(
            "SDL_ShowSimpleMessageBox",
            [this](SDL_MessageBoxFlags f, const char* t, const char* m, SDL_Window*) {
              // The simple box has no caller-chosen buttons, so the labels end up empty instead of
              // keeping those of an earlier box.
              flags = f;
              title = t;
              message = m;
              labels.clear();
              return true;
            })),
        dialog(seam::Override<decltype(SDL_ShowFileDialogWithProperties)>(
            "SDL_ShowFileDialogWithProperties",
            [this](SDL_FileDialogType type, SDL_DialogFileCallback callback, void* userdata, SDL_PropertiesID props) {
              dialog_type = type;
              // The fallback is true, so a test that expects false passes only if the driver set
              // the property itself; leaving it out would read as many files.
              many = SDL_GetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, true);
              const char* t = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, nullptr);
              title = t != nullptr ? t : "";
              labels.clear();
              // The __real_ name calls SDL's own function, past any override set at the seam.
              const auto* filters = static_cast<const SDL_DialogFileFilter*>(
                  __real_SDL_GetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, nullptr));
              const Sint64 n = SDL_GetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 0);
              // A null filter list records no labels whatever the count says. Two filters give
              // four labels: name, pattern, name, pattern.
              for (Sint64 i = 0; filters != nullptr && i < n; ++i) {
                labels.emplace_back(filters[i].name);
                labels.emplace_back(filters[i].pattern);
              }
              // A list whose first entry is null is how SDL reports a cancelled dialog; a null
              // list pointer would report an error instead. The -1 says that no filter was picked.
              // The callback runs before the dialog call returns, so the driver already has its
              // answer when it gets control back.
              const char* const none[] = {nullptr};
              callback(userdata, none, -1);
            })) {}

  uint32_t flags = 0;
  // All three overrides write the title, but the file dialog leaves the message as the last
  // message box set it.
  std::string title, message;
  std::vector<std::string> labels;  // button texts, or filter names and patterns in turn
  // This and the flag below start at values the file dialog test does not accept, so that test
  // fails if the dialog was never reached.
  int dialog_type = -1;
  bool many = true;
  // The guards are declared last, so they are built after the fields the lambdas write to and
  // destroyed before them.
  seam::OverrideGuard box, simple, dialog;
};

// Gives each test its own driver with an open window and an empty sink. Tests that need a
// different window close this one first.
class BadInput : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. Opening the window can queue events of
  // its own; the short pump takes them out and the clear drops them, so the sink's counts in a
  // test come from that test alone.
  void SetUp() override {
    ASSERT_TRUE(started_.initialized);
    ASSERT_TRUE(started_.opened);
    PumpFor(driver(), sink_, std::chrono::milliseconds(20));
    sink_.Clear();
  }
  SDL3UIDriver& driver() { return started_.driver; }
  // Reads the title back from SDL, not from the driver's state, so it shows what SDL really
  // received.
  std::string Title() { return SDL_GetWindowTitle(driver().State().Window()); }

  Started started_{"dummy", true};
  RecordingSink sink_;
};

// ---------------------------------------------------------------------------------------------
// Enum arguments out of range

TEST_F(BadInput, AspectOutOfRangeLiftsTheLockOnOpenAndOnLimits) {
  std::vector<std::pair<float, float>> seen;
  // The spy notes the two ratios and still calls SDL, so the window behaves as usual while it is
  // being watched.
  auto spy = seam::Override<decltype(SDL_SetWindowAspectRatio)>("SDL_SetWindowAspectRatio",
                                                                [&](SDL_Window* w, float lo, float hi) {
                                                                  seen.emplace_back(lo, hi);
                                                                  return __real_SDL_SetWindowAspectRatio(w, lo, hi);
                                                                });
  for (const int value : {8, 9, 100, 255}) {
    SCOPED_TRACE(value);
    const auto aspect = static_cast<AspectRatio>(value);
    // Locking to 16:9 first makes the next call a visible change: without it, an ignored value
    // would look the same as a lifted lock.
    driver().SetSizeLimits(10, 10, AspectRatio::Ratio16x9);
    driver().SetSizeLimits(10, 10, aspect);
    driver().CloseWindow();
    WindowDesc desc;
    desc.width = 200;
    desc.height = 100;
    desc.aspect = aspect;
    ASSERT_TRUE(driver().OpenWindow(desc).has_value());
    // One entry each comes from the 16:9 call, the out-of-range call and OpenWindow. The exact
    // count also shows that closing sets no ratio and that opening states "no lock" explicitly. In
    // SDL a limit of 0 means none, so the pair 0, 0 is a free window. The list is cleared at the
    // end of each round to keep the count at three.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].first, 0.0f) << "16:9 locks";
    EXPECT_EQ(seen[1], std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(seen[2], std::make_pair(0.0f, 0.0f));
    seen.clear();
  }
}

TEST_F(BadInput, CursorShapeOutOfRangeMakesNoCursorButStillShowsOrHides) {
  for (const int value : {9, 10, 128, 255}) {
    for (const bool visible : {true, false}) {
      SCOPED_TRACE(std::to_string(value) + (visible ? " shown" : " hidden"));
      seam::Recorder sdl;
      driver().SetCursor(visible, static_cast<CursorShape>(value));
      // Comparing the whole call list shows that exactly one SDL call was made: the visibility
      // change still happens, and nothing tries to create or set a cursor for the unknown shape.
      EXPECT_EQ(sdl.Calls(), std::vector<std::string>{visible ? "SDL_ShowCursor" : "SDL_HideCursor"});
    }
  }
  // The driver's cursor slots must all still be empty after every value, so no bad shape was
  // stored under some other slot.
  for (const CursorHandle& cursor : driver().State().cursors) EXPECT_EQ(cursor, nullptr);
}

TEST_F(BadInput, MouseModeOutOfRangeActsLikeNormal) {
  for (const int value : {1, 3, 127, 255}) {
    SCOPED_TRACE(value);
    // Starting each round from Look means the relative mode has to be switched off by the bad
    // value; from Normal the check below would hold even if the call did nothing.
    driver().SetMouseMode(MouseMode::Look);
    seam::Recorder sdl;
    driver().SetMouseMode(static_cast<MouseMode>(value));
    EXPECT_FALSE(driver().State().relative_mouse);
    EXPECT_EQ(static_cast<int>(driver().State().mouse_mode), value) << "kept as given";
    // A motion is passed on as it came: no recentring, no warp.
    sdl.Clear();
    // The event goes straight to DispatchEvent, not through PumpEvents, so the sink has to be
    // attached by hand. It is detached again afterwards so the state keeps no pointer to it
    // between rounds.
    driver().State().event_sink = &sink_;
    // The motion is at 5, 6 with a movement of 1.5, -2. The record must carry that same movement,
    // which shows it was neither scaled nor recomputed from the position.
    driver().State().DispatchEvent(events_test::Motion(started_.WindowId(), 5.0f, 6.0f, 1.5f, -2.0f));
    driver().State().event_sink = nullptr;
    EXPECT_EQ(sdl.Count("SDL_WarpMouseInWindow"), 0u);
    ASSERT_EQ(sink_.inputs.size(), 1u);
    EXPECT_EQ(sink_.inputs[0].dx, 1.5f);
    EXPECT_EQ(sink_.inputs[0].dy, -2.0f);
    sink_.Clear();
  }
}

TEST_F(BadInput, MessageBoxKindOutOfRangeShowsInfoWithOneButtonAndWithTwo) {
  DialogSpy spy;
  const std::vector<std::string> one{"OK"};
  const std::vector<std::string> two{"Yes", "No"};
  for (const int value : {3, 7, 128, 255}) {
    for (const auto* buttons : {&one, &two}) {
      SCOPED_TRACE(std::to_string(value) + " with " + std::to_string(buttons->size()));
      // Reset for every call, so an earlier round's information flag cannot satisfy the check.
      spy.flags = 0;
      const Result<int32_t> r = driver().ShowMessageBox(static_cast<MessageBoxKind>(value), "t", "m", *buttons);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r.value(), 0);
      // The mask keeps just the three kind bits, because SDL's flags can also carry the button
      // order. Exactly the information bit must remain, not a mix of kinds.
      EXPECT_EQ(spy.flags & (SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_ERROR),
                uint32_t{SDL_MESSAGEBOX_INFORMATION});
    }
  }
}

TEST_F(BadInput, FileDialogModeOutOfRangeOpensOneFile) {
  DialogSpy spy;
  for (const int value : {4, 9, 128, 255}) {
    SCOPED_TRACE(value);
    FileDialogRequest request;
    request.mode = static_cast<FileDialogMode>(value);
    const auto r = driver().ShowFileDialog(request);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // The spy answers as if the user cancelled, and the driver reports that as success with an
    // empty list, not as an error.
    EXPECT_TRUE(r.value().empty());
    EXPECT_EQ(spy.dialog_type, SDL_FILEDIALOG_OPENFILE);
    EXPECT_FALSE(spy.many);
  }
}

// ---------------------------------------------------------------------------------------------
// Text: views, NULs, size, malformed UTF-8

struct TextCase {
  const char* what;
  // Does not own its bytes. The rows point into string literals and the two constants below, which
  // outlive every test.
  StringView view;
  std::string expected;  // what SDL receives: the viewed bytes up to the first NUL
  // What reading the clipboard gives back: valid UTF-8, each malformed sequence one U+FFFD;
  // null: `expected` itself.
  const char* read_back = nullptr;
};

// Views of three bytes are taken from offsets 0 and 3. Code that ignored the length and read on to
// the NUL would get "abcdefXYZ" or "defXYZ" instead of "abc" or "def".
const char kLonger[] = "abcdefXYZ";
// The s suffix keeps all five bytes; built from a plain literal, the string would end at the NUL
// and the row would test nothing.
const std::string kWithNul = "ab\0cd"s;

// The leading-NUL row passes its size of 4 explicitly, since a length measured from the literal
// would be 0. In the malformed rows each bad byte reads back as one U+FFFD: the two bytes of the
// overlong slash give two, the surrogate's three give three, and the four above U+10FFFF give
// four.
std::vector<TextCase> TextCases() {
  return {
      {"a view into a longer buffer", StringView(kLonger, 3), "abc"},
      {"a view that ends inside the buffer's NUL-free part", StringView(kLonger + 3, 3), "def"},
      {"an embedded NUL", StringView(kWithNul), "ab"},
      {"a leading NUL", StringView("\0xyz", 4), ""},
      {"null data, size 0", StringView(nullptr, 0), ""},
      {"a lone continuation byte", StringView("a\x80z"), "a\x80z", "a\xEF\xBF\xBDz"},
      {"a truncated two-byte sequence", StringView("a\xc3"), "a\xc3", "a\xEF\xBF\xBD"},
      {"an overlong slash", StringView("\xc0\xaf"), "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a UTF-16 surrogate", StringView("\xed\xa0\x80"), "\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bytes that are never UTF-8", StringView("\xfe\xff\xf8"), "\xfe\xff\xf8",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", StringView("\xf4\x90\x80\x80"), "\xf4\x90\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
}

TEST_F(BadInput, TitlesTakeTheViewedBytesUpToTheFirstNul) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.what);
    driver().SetWindowTitle(c.view);
    // Compared with the raw bytes even in the malformed rows: unlike the clipboard, a title comes
    // back without replacement characters.
    EXPECT_EQ(Title(), c.expected);
  }
}

// The title in a window description reaches SDL through OpenWindow, a separate route from
// SetWindowTitle, so the cut at the NUL is checked here too.
TEST_F(BadInput, WindowDescriptionTitleEndsAtItsFirstNul) {
  driver().CloseWindow();
  WindowDesc desc;
  desc.title = "kiv\0hidden"s;
  desc.width = 64;
  desc.height = 64;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  EXPECT_EQ(Title(), "kiv");
}

TEST_F(BadInput, ClipboardTakesTheViewedBytesUpToTheFirstNul) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.what);
    // A known text goes in first, so a call that did nothing would read back "previous". That
    // matters most for the rows whose expected text is empty.
    driver().SetClipboardText("previous");
    driver().SetClipboardText(c.view);
    // SDL treats an empty text as clearing the clipboard, which reads back as "".
    EXPECT_EQ(driver().GetClipboardText(), c.read_back != nullptr ? std::string(c.read_back) : c.expected);
  }
}

TEST_F(BadInput, MessageBoxTextsAndLabelsReachSdlUpToTheFirstNul) {
  DialogSpy spy;
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.what);
    // The label is copied with its full length, bytes after a NUL included, so the cut has to
    // happen on the way to SDL and not in this test. For the "embedded NUL" row the label holds
    // five bytes and SDL must see "ab".
    const std::vector<std::string> labels{std::string(c.view.view()), "second"};
    ASSERT_TRUE(driver().ShowMessageBox(MessageBoxKind::Warning, c.view, c.view, labels).has_value());
    EXPECT_EQ(spy.title, c.expected);
    EXPECT_EQ(spy.message, c.expected);
    ASSERT_EQ(spy.labels.size(), 2u);
    EXPECT_EQ(spy.labels[0], c.expected);
  }
}

TEST_F(BadInput, MessageBoxWithNoButtonsAndANullListGoesToSdlWithNone) {
  DialogSpy spy;
  // A leftover label proves that a box was really shown: both message box overrides clear the
  // list, so it would survive if the driver returned without calling SDL.
  spy.labels = {"stale"};
  const Result<int32_t> r = driver().ShowMessageBox(MessageBoxKind::Info, "t", "m", ListView<std::string>(nullptr, 0));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(spy.labels.empty());
}

TEST_F(BadInput, FileDialogTitleAndFiltersReachSdlUpToTheFirstNul) {
  DialogSpy spy;
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.what);
    FileDialogRequest request;
    request.title = std::string(c.view.view());
    // The second filter is empty in both name and pattern and must still be passed on, which is
    // why four labels are expected and not two.
    request.filters = {{std::string(c.view.view()), std::string(c.view.view())}, {"", ""}};
    // The spy does not record the location; it is set so that the call is also made with each odd
    // text there, and has to succeed.
    request.location = std::string(c.view.view());
    ASSERT_TRUE(driver().ShowFileDialog(request).has_value());
    EXPECT_EQ(spy.title, c.expected);
    EXPECT_EQ(spy.labels, (std::vector<std::string>{c.expected, c.expected, "", ""}));
  }
}

TEST_F(BadInput, DroppedNamesArriveByteForByteWhateverTheirEncoding) {
  const std::vector<std::string> names{"a\x80z",   "\xc0\xaf",  "\xed\xa0\x80",
                                       "\xfe\xff", "/tmp/\xc3", std::string(4096, 'n')};
  // All drops are queued before the first pump, so the checks below also rely on them arriving in
  // the order they were pushed. The names stay alive until the end of the test.
  for (const std::string& name : names)
    ASSERT_TRUE(events_test::Push(events_test::Drop(SDL_EVENT_DROP_FILE, started_.WindowId(), name.c_str())));
  const bool all = events_test::PumpUntil(driver(), sink_, [&] { return sink_.events.size() >= names.size(); });
  ASSERT_TRUE(all) << sink_.events.size() << " of " << names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(sink_.events[i].is_drop);
    // Compares the path's native form, so no encoding conversion can hide a changed byte.
    EXPECT_EQ(sink_.events[i].path.native(), names[i]) << i;
  }
}

TEST_F(BadInput, MalformedTextInputGivesOneCodePointPerStepAndNeverSpins) {
  // SDL steps a malformed sequence as U+FFFD; the record stays well-formed in every field.
  const std::string texts[] = {
      "\x80", "a\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xfe\xff", std::string(300, '\xff')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    sink_.Clear();
    SDL_Event e = events_test::Text(started_.WindowId(), text.c_str());
    driver().State().event_sink = &sink_;
    driver().State().DispatchEvent(e);
    driver().State().event_sink = nullptr;
    ASSERT_FALSE(sink_.inputs.empty());
    // Each step has to consume at least one byte, so the records cannot outnumber the bytes: the
    // 300 bytes of 0xff may give 300 records at most.
    EXPECT_LE(sink_.inputs.size(), text.size());
    for (const InputEvent& r : sink_.inputs) {
      // Built from zeroed fields with just the kind and the code point filled in. The byte
      // comparison therefore fails if a record carries anything else, such as a leftover position
      // or movement.
      InputEvent expected{};
      expected.kind = InputEventKind::Text;
      expected.code_point = r.code_point;
      EXPECT_TRUE(events_test::SameBytes(r, expected)) << events_test::Describe(r);
      // Accepts Unicode scalar values only: nothing above 0x10FFFF and nothing in the surrogate
      // range 0xD800 to 0xDFFF.
      EXPECT_TRUE(r.code_point <= 0x10FFFF && (r.code_point < 0xD800 || r.code_point > 0xDFFF)) << r.code_point;
    }
  }
}

TEST_F(BadInput, MegabyteTitleRoundTripsOnOpenAndOnRetitle) {
  // 1 << 20 is 1,048,576 bytes. The second title uses another letter, so the title of the first
  // window cannot be mistaken for it.
  const std::string title(1 << 20, 't');
  driver().SetWindowTitle(title);
  EXPECT_EQ(Title().size(), title.size());
  driver().CloseWindow();
  WindowDesc desc;
  desc.title = std::string(1 << 20, 'o');
  desc.width = 64;
  desc.height = 64;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  EXPECT_EQ(Title(), desc.title);
}

TEST_F(BadInput, SixteenMegabytesOfClipboardTextRoundTrip) {
  std::string text(16u << 20, '\0');
  // The repeating alphabet makes most lost, repeated or shifted pieces show up, which a run of a
  // single letter would hide unless the length changed.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  driver().SetClipboardText(text);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing two texts of 16 MB each.
  EXPECT_TRUE(driver().GetClipboardText() == text);
}

// ---------------------------------------------------------------------------------------------
// Numbers at their extremes

TEST_F(BadInput, ExtremeSizesAndMonitorsNeitherFailNorLeaveTheWindowNegative) {
  struct Row {
    const char* what;
    std::function<void(SDL3UIDriver&)> call;
  };
  constexpr int32_t kMax = INT32_MAX;
  constexpr int32_t kMin = INT32_MIN;
  // The rows run in order on one window, so each starts from what the previous ones left: the
  // sizes come before the limits, and the last row leaves the fullscreen state the two before it
  // asked for.
  const Row rows[] = {
      {"size 0 x 0", [](SDL3UIDriver& d) { d.SetWindowSize(0, 0); }},
      {"size negative", [](SDL3UIDriver& d) { d.SetWindowSize(-5, kMin); }},
      {"size huge", [](SDL3UIDriver& d) { d.SetWindowSize(kMax, kMax); }},
      {"limits negative", [](SDL3UIDriver& d) { d.SetSizeLimits(kMin, -1, AspectRatio::Ratio4x3); }},
      {"limits huge", [](SDL3UIDriver& d) { d.SetSizeLimits(kMax, kMax, AspectRatio::Free); }},
      {"fullscreen on monitor kMax", [](SDL3UIDriver& d) { d.SetFullscreen(true, true, kMax, -1, -1); }},
      {"fullscreen on monitor kMin", [](SDL3UIDriver& d) { d.SetFullscreen(true, true, kMin, kMax, kMax); }},
      {"windowed again", [](SDL3UIDriver& d) { d.SetFullscreen(false, false, 0, 0, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.call(driver());
    const DrawableSize size = driver().GetDrawableSize();
    // A size of 0 is accepted, a negative one is not, since the SDL backend may clamp or ignore a
    // request as it likes.
    EXPECT_GE(size.width, 0);
    EXPECT_GE(size.height, 0);
    EXPECT_GT(driver().GetDisplayScale(), 0.0f);
  }
  driver().CloseWindow();
  for (const auto& [w, h] : {std::pair{0, 0}, {-1, -1}, {kMin, kMin}}) {
    WindowDesc desc;
    desc.width = w;
    desc.height = h;
    desc.min_width = kMax;
    desc.monitor = kMax;
    desc.fullscreen = true;
    desc.exclusive_fullscreen = true;
    desc.fullscreen_width = kMin;
    // The bad values are combined in one description: for example a 0 x 0 window with a minimum
    // width of INT32_MAX, on monitor INT32_MAX, in exclusive fullscreen with a negative width.
    const Result<void> r = driver().OpenWindow(desc);
    // SDL may refuse a size; then the caller hears of it. Either way nothing is left half-made.
    if (r.has_value()) {
      EXPECT_NE(driver().State().window_id, 0u);
      driver().CloseWindow();
    } else {
      EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
      EXPECT_EQ(driver().State().Window(), nullptr);
    }
    // Holds on both branches: after a success because the window was just closed, after a refusal
    // because OpenWindow must not leave a window behind.
    EXPECT_EQ(test::SdlWindowCount(), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle: twice, before, after, without

TEST_F(BadInput, CloseWindowWithoutAWindowCallsNothing) {
  driver().CloseWindow();
  driver().SetMouseMode(MouseMode::Look);
  // Created after the first close and the mode change, so it counts just the two closes that have
  // no window to work on. These still have to put the mouse mode back to Normal, in the driver's
  // own state and without any SDL call.
  seam::Recorder sdl;
  driver().CloseWindow();
  driver().CloseWindow();
  EXPECT_EQ(sdl.Total(), 0u);
  EXPECT_EQ(driver().State().mouse_mode, MouseMode::Normal);
  EXPECT_FALSE(driver().State().relative_mouse);
}

TEST(BadInputLifecycle, InitializeTwiceIsRefusedByTheRegistryAndLeavesTheFirstRunning) {
  Started started("dummy", true);
  ASSERT_TRUE(started.opened);
  SDL3UIDriver& driver = started.driver;
  // Remembered so that the refused second call can be shown not to have replaced the event type
  // Wake relies on.
  const uint32_t wake = driver.State().wake_event_type;
  seam::Recorder sdl;
  const Result<void> again = driver.Initialize(started.host);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ErrorCode::InvalidState);
  EXPECT_EQ(again.error().message, "settings group 'ui.sdl' is already registered");
  EXPECT_EQ(sdl.Total(), 0u) << "SDL is not touched";
  EXPECT_NE(driver.State().Window(), nullptr);
  EXPECT_EQ(driver.State().wake_event_type, wake);
  EXPECT_TRUE(driver.Wake());
  driver.Shutdown();
  // SDL counts the starts of each subsystem. Had the refused Initialize added one, a single
  // Shutdown would leave video running.
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "one Shutdown balances the one start";
  EXPECT_EQ(started.host.registry.unregister_calls, 1);
}

// One operation, and what it gives on a driver that does not hold SDL's video subsystem.
struct Operation {
  const char* name;
  std::function<::testing::AssertionResult(SDL3UIDriver&, RecordingSink&)> run;
};

::testing::AssertionResult Check(bool ok, const std::string& why = {}) {
  // The << binds tighter than the ?:, so the reason is attached to the failure and dropped on
  // success.
  return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why;
}

// Each entry calls one operation, or a matching pair, and judges its result. Entries that return
// Check(true) have no result to judge; they show that the call returns, while RunEveryOperation
// checks that SDL was left alone.
std::vector<Operation> EveryOperation() {
  return {
      {"Name", [](SDL3UIDriver& d, RecordingSink&) { return Check(d.Name() == StringView("sdl3")); }},
      {"HasDisplay", [](SDL3UIDriver& d, RecordingSink&) { return Check(!d.HasDisplay()); }},
      {"OpenWindow",
       [](SDL3UIDriver& d, RecordingSink&) {
         WindowDesc desc;
         desc.width = 64;
         desc.height = 64;
         const Result<void> r = d.OpenWindow(desc);
         if (r.has_value()) return Check(false, "a window opened");
         // Finding the prefix at position 0 means the message starts with it; SDL's own text
         // follows and is not pinned down.
         return Check(r.error().code == ErrorCode::PlatformFailure &&
                          r.error().message.rfind("SDL_CreateWindow failed: ", 0) == 0 && d.State().Window() == nullptr,
                      r.error().message);
       }},
      {"CloseWindow",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.CloseWindow();
         return Check(d.State().Window() == nullptr);
       }},
      {"SetWindowTitle",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetWindowTitle("t");
         return Check(true);
       }},
      {"SetWindowSize",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetWindowSize(10, 10);
         return Check(true);
       }},
      {"SetSizeLimits",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetSizeLimits(1, 1, AspectRatio::Ratio4x3);
         return Check(true);
       }},
      {"SetFullscreen",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetFullscreen(true, true, 2, 640, 480);
         // The requested monitor is 2, so any other number in the state shows the request was not
         // stored for a later window.
         return Check(!d.State().fullscreen && d.State().monitor != 2, "nothing is kept without a window");
       }},
      {"RaiseWindow",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.RaiseWindow();
         return Check(true);
       }},
      {"SetCursor",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetCursor(false, CursorShape::Hand);
         d.SetCursor(true, CursorShape::IBeam);
         return Check(true);
       }},
      {"SetMouseMode",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetMouseMode(MouseMode::Look);
         d.SetMouseMode(MouseMode::Normal);
         return Check(!d.State().relative_mouse);
       }},
      {"CaptureMouse",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.CaptureMouse(true);
         d.CaptureMouse(false);
         return Check(true);
       }},
      {"GetDisplayScale", [](SDL3UIDriver& d, RecordingSink&) { return Check(d.GetDisplayScale() > 0.0f); }},
      {"GetDrawableSize",
       [](SDL3UIDriver& d, RecordingSink&) {
         const DrawableSize s = d.GetDrawableSize();
         return Check(s.width == 0 && s.height == 0);
       }},
      {"HasFocus", [](SDL3UIDriver& d, RecordingSink&) { return Check(!d.HasFocus()); }},
      {"SetTextInput",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetTextInput(true);
         d.SetTextInput(false);
         return Check(true);
       }},
      {"GetNativeWindow",
       [](SDL3UIDriver& d, RecordingSink&) {
         const auto r = d.GetNativeWindow();
         return Check(!r.has_value() && r.error().code == ErrorCode::NotAvailable &&
                      r.error().message == "the window is not open");
       }},
      {"PumpEvents",
       [](SDL3UIDriver& d, RecordingSink& sink) {
         const bool a = d.PumpEvents(sink, 0);
         const bool b = d.PumpEvents(sink, 5);
         // The pump's answer is tied to the quit flag, not fixed to true, so the entry fits a
         // driver in either state. Waiting 5 ms must not change the answer, and the sink must be
         // detached once the pump returns.
         return Check(a == !d.State().quit_requested && b == a && sink.events.empty() && sink.inputs.empty() &&
                      d.State().event_sink == nullptr);
       }},
      {"Wake", [](SDL3UIDriver& d, RecordingSink&) { return Check(!d.Wake()); }},
      {"ShowMessageBox",
       [](SDL3UIDriver& d, RecordingSink&) {
         // Lives for this one call, so the box is answered at once and its overrides do not reach
         // the other operations.
         DialogSpy spy;
         const std::vector<std::string> buttons{"a", "b"};
         const auto r = d.ShowMessageBox(MessageBoxKind::Error, "t", "m", buttons);
         return Check(r.has_value() && r.value() == 0, r.has_value() ? "" : r.error().message);
       }},
      {"ShowFileDialog",
       [](SDL3UIDriver& d, RecordingSink&) {
         DialogSpy spy;
         const auto r = d.ShowFileDialog(FileDialogRequest{});
         return Check(r.has_value() && r.value().empty(), r.has_value() ? "" : r.error().message);
       }},
      {"EnumerateMonitors", [](SDL3UIDriver& d, RecordingSink&) { return Check(!d.EnumerateMonitors().empty()); }},
      {"GetPreferredLocales",
       [](SDL3UIDriver& d, RecordingSink&) {
         (void)d.GetPreferredLocales();
         return Check(true);
       }},
      {"SetClipboardText then GetClipboardText",
       [](SDL3UIDriver& d, RecordingSink&) {
         d.SetClipboardText("kept nowhere");
         return Check(d.GetClipboardText().empty(), "SDL keeps no clipboard without video");
       }},
  };
}

// Every operation leaves SDL's video subsystem and window list as it found them: nothing may
// start the subsystem behind the driver's back.
void RunEveryOperation(const std::function<void(SDL3UIDriver&, test::TestHost&)>& prepare) {
  // Every operation gets a new host and driver, so none can lean on what an earlier one did. The
  // host is declared first and therefore outlives the driver.
  for (const Operation& op : EveryOperation()) {
    SCOPED_TRACE(op.name);
    test::TestHost host(test::TestHost::VideoDriver("dummy"));
    SDL3UIDriver driver;
    prepare(driver, host);
    // The preparation must leave video stopped; otherwise the same check after the operation could
    // not tell who started it.
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    RecordingSink sink;
    EXPECT_TRUE(op.run(driver, sink));
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(test::SdlWindowCount(), 0);
    EXPECT_EQ(driver.State().Window(), nullptr);
    // One more Shutdown on a driver that was not started, or was already shut down, has to leave
    // SDL's video stopped as well.
    driver.Shutdown();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  }
}

TEST(BadInputLifecycle, EveryOperationBeforeInitialize) {
  // A video driver SDL could start by itself is there, so an operation that would start it shows.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  RunEveryOperation([](SDL3UIDriver&, test::TestHost&) {});
}

TEST(BadInputLifecycle, EveryOperationAfterShutdown) {
  RunEveryOperation([](SDL3UIDriver& driver, test::TestHost& host) {
    ASSERT_TRUE(driver.Initialize(host).has_value());
    WindowDesc desc;
    desc.width = 64;
    desc.height = 64;
    ASSERT_TRUE(driver.OpenWindow(desc).has_value());
    // A cursor, the Look mode and an open window give Shutdown something to undo; the operations
    // then run on a driver that has been used, not just started and stopped.
    driver.SetCursor(true, CursorShape::Hand);
    driver.SetMouseMode(MouseMode::Look);
    driver.Shutdown();
  });
}

}  // namespace
}  // namespace kiv::ui::sdl3
