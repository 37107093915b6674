// The window without a display to look at: headless, dummy and offscreen drivers, the aspect
// table, the calls made with no window, and the paths SDL cannot be made to take here, injected
// at the SDL boundary.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "tests/support/sdl_seam.h"
#include "tests/window/window_test_support.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/window_tables.h"

namespace kiv::ui::sdl3 {
namespace {

using log::Level;
using test::LogCapture;
using window_test::Desc;
using window_test::Started;
namespace seam = test::seam;

// Checks the ratio for each named value and for numbers outside the enum. For instance, 5 gives 16
// / 9 = 1.7777778, while 8, 9, 128 and 255 give 0, the same as the unlocked value 0.
TEST(WindowTables, AspectRatioFloats) {
  struct Row {
    uint8_t value;
    float expected;
  };
  const Row rows[] = {{0, 0.0f},       {1, 1.3333334f}, {2, 1.25f}, {3, 1.5f}, {4, 1.6f},   {5, 1.7777778f},
                      {6, 2.3333333f}, {7, 3.5555556f}, {8, 0.0f},  {9, 0.0f}, {128, 0.0f}, {255, 0.0f}};
  for (const Row& row : rows) {
    // Widened to int so that the trace prints a number; a uint8_t would print as a character.
    SCOPED_TRACE(int{row.value});
    EXPECT_FLOAT_EQ(AspectRatioValue(static_cast<AspectRatio>(row.value)), row.expected);
  }
  // EXPECT_FLOAT_EQ above tolerates a few units in the last place. These two comparisons are
  // exact, so a ratio rounded any other way fails.
  EXPECT_EQ(AspectRatioValue(AspectRatio::Ratio4x3), 4.0f / 3.0f) << "a single-precision division";
  EXPECT_EQ(AspectRatioValue(AspectRatio::Ratio32x9), 32.0f / 9.0f);
}

// The name has to match exactly, case included: "wayland" is unmapped first, "Wayland" is not.
TEST(WindowTables, OnlyWaylandWindowsAreUnmappedBeforeTheirDestruction) {
  struct Row {
    const char* video_driver;
    bool unmapped;
  };
  for (const Row row : {Row{"wayland", true}, Row{"x11", false}, Row{"windows", false}, Row{"cocoa", false},
                        Row{"dummy", false}, Row{"offscreen", false}, Row{"", false}, Row{"Wayland", false}}) {
    EXPECT_EQ(UnmapsBeforeDestruction(row.video_driver), row.unmapped) << row.video_driver;
  }
}

// An unknown video driver name doesn't make initialisation fail; it leaves the driver running
// without video. The reason is kept from that moment and comes back when a window is asked for, so
// the error still names the real cause after SDL's own error text has changed.
TEST(WindowHeadless, OpenFailsWithTheCauseInitializeSawAndLeavesNoWindow) {
  Started s("nonsense");
  ASSERT_TRUE(s.initialized);
  ASSERT_FALSE(s.driver.State().VideoInitialized());
  // Whatever SDL's text is by now belongs to the last SDL call, not to the headless start.
  SDL_SetError("an unrelated failure");
  Result<void> r = s.driver.OpenWindow(Desc());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  // The text set just above must not show up here; it would if OpenWindow read SDL_GetError() at
  // this point.
  EXPECT_EQ(r.error().message, "SDL_CreateWindow failed: nonsense not available");
  EXPECT_EQ(r.error().detail, 0);
  EXPECT_EQ(s.Window(), nullptr);
  EXPECT_EQ(s.driver.State().window_id, 0u);
  EXPECT_FALSE(s.driver.State().fullscreen);

  // With no window open, the handle query returns an error, while the size query has no error
  // channel and answers 0x0.
  Result<NativeWindow> native = s.driver.GetNativeWindow();
  ASSERT_FALSE(native.has_value());
  EXPECT_EQ(native.error().code, ErrorCode::NotAvailable);
  EXPECT_EQ(native.error().message, "the window is not open");
  const DrawableSize size = s.driver.GetDrawableSize();
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
}

// SDL's text is a detail, never a format: braces and non-ASCII in it reach the host as they are.
TEST(WindowDummy, ARefusedWindowGivesSdlsTextVerbatim) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  // Unbalanced braces and a {:x} would throw or be rewritten if this text were ever used as a fmt
  // format string, so an exact match shows that it is only passed as an argument.
  const std::string sdl_text = "{} {0} {:x} }{ caf\u00e9 \u00fcber {}";
  // Replaces SDL_CreateWindow for as long as the guard lives, since the dummy driver would
  // otherwise open the window.
  auto refuse = seam::Override<decltype(SDL_CreateWindow)>("SDL_CreateWindow",
                                                           [&](const char*, int, int, SDL_WindowFlags) -> SDL_Window* {
                                                             // The "%s" keeps the text out of SDL's own
                                                             // printf-style formatting too.
                                                             SDL_SetError("%s", sdl_text.c_str());
                                                             return nullptr;
                                                           });
  Result<void> r = s.driver.OpenWindow(Desc());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r.error().message, "SDL_CreateWindow failed: " + sdl_text);
  EXPECT_EQ(s.Window(), nullptr);
}

class WindowWithoutHandles : public ::testing::TestWithParam<const char*> {};

// These video drivers have no native window system behind them. The call still succeeds: the kind
// is None, the native fields are empty, and the SDL window is the one usable handle.
TEST_P(WindowWithoutHandles, NativeWindowIsNoneWithSdlWindow) {
  Started s(GetParam());
  ASSERT_TRUE(s.initialized);
  ASSERT_TRUE(s.driver.OpenWindow(Desc()).has_value());
  Result<NativeWindow> native = s.driver.GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->kind, NativeWindowKind::None);
  EXPECT_EQ(native->window, 0u);
  EXPECT_EQ(native->display, nullptr);
  EXPECT_EQ(native->reserved, nullptr);
  EXPECT_EQ(native->sdl_window, s.Window());
  // The equality above would also hold for two null pointers, so this rules that out.
  EXPECT_NE(native->sdl_window, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drivers, WindowWithoutHandles, ::testing::Values("dummy", "offscreen"));

// Runs each window call with no window open and checks that SDL is not reached and that the stored
// fullscreen parameters survive. It then opens a window to show that nothing asked for earlier is
// applied late.
TEST(WindowDummy, NoWindowMeansNoSdlCallAndNothingKept) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  // A reference, so the checks after the calls see the driver's live state and not a copy.
  DriverState& st = s.driver.State();
  // These values differ from the arguments passed below, so a call that stored its arguments
  // despite the missing window would be noticed. SetFullscreen, for example, passes monitor 1 and
  // 640x480 against the 3 and 11x22 kept here.
  st.fullscreen = true;
  st.exclusive_fullscreen = true;
  st.fullscreen_width = 11;
  st.fullscreen_height = 22;
  st.monitor = 3;
  st.mouse_mode = MouseMode::Look;
  st.relative_mouse = true;
  {
    seam::Recorder sdl;
    s.driver.SetFullscreen(false, false, 1, 640, 480);
    s.driver.SetWindowTitle("t");
    s.driver.SetWindowSize(10, 10);
    s.driver.SetSizeLimits(10, 10, AspectRatio::Ratio16x9);
    s.driver.RaiseWindow();
    s.driver.SetTextInput(true);
    EXPECT_FALSE(s.driver.HasFocus());
    const DrawableSize size = s.driver.GetDrawableSize();
    EXPECT_EQ(size.width + size.height, 0);
    // Comes last because, unlike the calls before it, it does change state: the mouse mode and
    // relative mouse are reset.
    s.driver.CloseWindow();
    EXPECT_EQ(sdl.Total(), 0u) << ::testing::PrintToString(sdl.Calls());
  }
  EXPECT_TRUE(st.fullscreen);
  EXPECT_TRUE(st.exclusive_fullscreen);
  EXPECT_EQ(st.fullscreen_width, 11);
  EXPECT_EQ(st.fullscreen_height, 22);
  EXPECT_EQ(st.monitor, 3);
  EXPECT_EQ(st.mouse_mode, MouseMode::Normal) << "CloseWindow resets the mouse mode even without a window";
  EXPECT_FALSE(st.relative_mouse);

  // Text input asked for before the window existed is not carried over to it.
  seam::Recorder sdl;
  ASSERT_TRUE(s.driver.OpenWindow(Desc()).has_value());
  // Neither a start nor a stop may be issued, so the earlier SetTextInput(true) was dropped, not
  // queued.
  EXPECT_EQ(sdl.Count("SDL_StartTextInput") + sdl.Count("SDL_StopTextInput"), 0u);
  EXPECT_FALSE(SDL_TextInputActive(s.Window()));
  s.driver.SetTextInput(true);
  EXPECT_TRUE(SDL_TextInputActive(s.Window()));
  s.driver.SetTextInput(false);
  EXPECT_FALSE(SDL_TextInputActive(s.Window()));
  EXPECT_EQ(st.fullscreen_width, 0) << "OpenWindow takes the parameters from its description";
  EXPECT_EQ(st.monitor, 0);
}

// The ratio goes to SDL as both minimum and maximum, which locks the shape; a pair of zeros lifts
// the lock. Numbers outside the enum have to behave like Free.
TEST(WindowDummy, EveryAspectValueReachesSdlAsBothBounds) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  std::vector<std::pair<float, float>> given;
  auto capture = seam::Override<decltype(SDL_SetWindowAspectRatio)>("SDL_SetWindowAspectRatio",
                                                                    [&](SDL_Window* w, float lo, float hi) {
                                                                      given.emplace_back(lo, hi);
                                                                      // Forwards to the real function, so the window
                                                                      // really takes the limits and only the arguments are
                                                                      // recorded.
                                                                      return __real_SDL_SetWindowAspectRatio(w, lo, hi);
                                                                    });
  WindowDesc desc = Desc();
  desc.aspect = static_cast<AspectRatio>(200);
  ASSERT_TRUE(s.driver.OpenWindow(desc).has_value());
  // SDL is called even when there is no ratio to lock, once per open.
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0], std::make_pair(0.0f, 0.0f)) << "200 acts like Free";

  // Starts with a real ratio and follows it with 0, so lifting an existing lock is covered as well
  // as setting one.
  for (int value : {5, 0, 1, 7, 8, 255}) {
    given.clear();
    // The width depends on the value, 105 for 5 and 355 for 255, so a minimum left over from the
    // previous round cannot pass.
    s.driver.SetSizeLimits(100 + value, 50, static_cast<AspectRatio>(value));
    const float want = AspectRatioValue(static_cast<AspectRatio>(value));
    ASSERT_EQ(given.size(), 1u) << value;
    EXPECT_EQ(given[0], std::make_pair(want, want)) << value;
    int min_w = 0, min_h = 0;
    SDL_GetWindowMinimumSize(s.Window(), &min_w, &min_h);
    EXPECT_EQ(min_w, 100 + value) << "the minimum size is set on every call";
    EXPECT_EQ(min_h, 50);
  }
}

// Calls SetFullscreen makes for a window in each starting state, in order, with the
// fullscreen switches it asks for.
TEST(WindowDummy, SetFullscreenLeavesAndPlacesOnlyWhenTheMonitorChanges) {
  struct Row {
    const char* name;
    bool open_fullscreen;
    int32_t open_monitor;
    bool enabled;
    int32_t monitor;
    std::vector<std::string> calls;
    std::vector<bool> switches;
  };
  // The monitor is compared with the one stored for the window. If it is unchanged, only mode and
  // state are set. If it changes, the flags are read, and fullscreen is left and synced only if it
  // was on. Monitor 0 counts as a change but has no display to go to, so the list is not fetched
  // and no position is set.
  const std::vector<Row> rows = {
      {"same monitor while fullscreen",
       true,
       1,
       true,
       1,
       {"SDL_SetWindowFullscreenMode", "SDL_SetWindowFullscreen"},
       {true}},
      {"new monitor while windowed",
       false,
       0,
       false,
       1,
       {"SDL_GetWindowFlags", "SDL_GetDisplays", "SDL_SetWindowPosition", "SDL_free", "SDL_SetWindowFullscreenMode",
        "SDL_SetWindowFullscreen"},
       {false}},
      {"new monitor 0 while fullscreen",
       true,
       1,
       true,
       0,
       {"SDL_GetWindowFlags", "SDL_SetWindowFullscreen", "SDL_SyncWindow", "SDL_SetWindowFullscreenMode",
        "SDL_SetWindowFullscreen"},
       {false, true}},
  };
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowDesc desc = Desc();
    desc.fullscreen = row.open_fullscreen;
    desc.monitor = row.open_monitor;
    // A row needs its own starting state, so each opens a fresh window and closes it at the end; a
    // second open would be refused while one exists.
    ASSERT_TRUE(s.driver.OpenWindow(desc).has_value());
    ASSERT_EQ((SDL_GetWindowFlags(s.Window()) & SDL_WINDOW_FULLSCREEN) != 0, row.open_fullscreen);
    // Created after OpenWindow, so the fullscreen switch of a row that opens fullscreen is not
    // counted.
    window_test::FullscreenSwitches switches;
    seam::Recorder sdl;
    s.driver.SetFullscreen(row.enabled, false, row.monitor, 0, 0);
    EXPECT_EQ(sdl.Calls(), row.calls);
    EXPECT_EQ(switches.seen, row.switches);
    EXPECT_EQ(s.driver.State().monitor, row.monitor);
    // Holds for the windowed row too, where SDL_SetWindowFullscreen is still called, with false.
    EXPECT_EQ(s.driver.State().fullscreen, row.enabled);
    s.driver.CloseWindow();
  }
}

// Fullscreen-mode choices on plain Xvfb, whose one display offers one mode (the dummy driver
// offers none); SDL's answers are replaced where it cannot be made to fail.
TEST(WindowX11Mode, FullscreenModeFallbacksLogAndGoOn) {
  std::string why;
  auto x = test::XServer::Start({}, &why);
  ASSERT_TRUE(x) << why;
  test::ScopedDisplayEnv env(x->display());
  Started s("x11");
  ASSERT_TRUE(s.initialized);
  ASSERT_TRUE(s.driver.OpenWindow(Desc()).has_value());
  SDL_Window* w = s.Window();
  const SDL_DisplayID display = SDL_GetDisplayForWindow(w);
  const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
  ASSERT_NE(desktop, nullptr) << SDL_GetError();
  const int dw = desktop->w, dh = desktop->h;

  // Holds the pointers as passed. The checks only ask whether they are null, as SDL or the driver
  // may reuse the memory behind them.
  std::vector<const SDL_DisplayMode*> modes_set;
  auto set_mode = seam::Override<decltype(SDL_SetWindowFullscreenMode)>(
      "SDL_SetWindowFullscreenMode", [&](SDL_Window* win, const SDL_DisplayMode* mode) {
        modes_set.push_back(mode);
        return __real_SDL_SetWindowFullscreenMode(win, mode);
      });
  struct Search {
    SDL_DisplayID display;
    int w, h;
    float refresh;
    bool high_density;
  };
  // Filled by the recording override below; an empty list shows that the driver gave up, or chose
  // borderless, before searching.
  std::vector<Search> searches;
  auto closest = seam::Override<decltype(SDL_GetClosestFullscreenDisplayMode)>(
      "SDL_GetClosestFullscreenDisplayMode",
      [&](SDL_DisplayID id, int ww, int hh, float refresh, bool hd, SDL_DisplayMode* out) {
        searches.push_back({id, ww, hh, refresh, hd});
        return __real_SDL_GetClosestFullscreenDisplayMode(id, ww, hh, refresh, hd, out);
      });

  {
    SCOPED_TRACE("borderless: null mode, no line");
    LogCapture logs;
    // The mode is set even though the window is windowed and stays so.
    s.driver.SetFullscreen(false, false, 0, 0, 0);
    ASSERT_EQ(modes_set.size(), 1u);
    EXPECT_EQ(modes_set[0], nullptr);
    EXPECT_TRUE(logs.Lines().empty());
    EXPECT_TRUE(searches.empty());
  }
  {
    SCOPED_TRACE("width 0: both dimensions from the desktop mode");
    LogCapture logs;
    modes_set.clear();
    // Height 123 is there to be ignored: with width 0 the pair is taken whole from the desktop
    // mode, never mixed.
    s.driver.SetFullscreen(false, true, 0, 0, 123);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].display, display);
    EXPECT_EQ(searches[0].w, dw);
    EXPECT_EQ(searches[0].h, dh);
    // A refresh rate of 0 leaves the choice to SDL, which then goes by the desktop's rate.
    EXPECT_EQ(searches[0].refresh, 0.0f);
    EXPECT_TRUE(searches[0].high_density);
    ASSERT_EQ(modes_set.size(), 1u);
    EXPECT_NE(modes_set[0], nullptr);
    // Read back from SDL, because the closest mode found need not equal the size searched for, and
    // the log line has to name the mode in use.
    const SDL_DisplayMode* held = SDL_GetWindowFullscreenMode(w);
    ASSERT_NE(held, nullptr) << "the exclusive mode is set although the window stays windowed";
    // {:.3g} keeps three significant digits, so 60 prints as 60 and 59.94 as 59.9.
    EXPECT_EQ(logs.Texts(Level::Info),
              std::vector<std::string>{fmt::format("Exclusive fullscreen mode {}x{} @ {:.3g}Hz on display {}", held->w,
                                                   held->h, held->refresh_rate, display)});
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
  }
  {
    SCOPED_TRACE("no desktop mode");
    auto none = seam::Override<decltype(SDL_GetDesktopDisplayMode)>(
        "SDL_GetDesktopDisplayMode", [](SDL_DisplayID) -> const SDL_DisplayMode* { return nullptr; });
    LogCapture logs;
    modes_set.clear();
    searches.clear();
    // Here the width is given and the height is 0, which also needs the desktop mode. Without one
    // there is nothing to search for, so the driver sets a null mode and skips the search.
    s.driver.SetFullscreen(true, true, 0, 800, 0);
    EXPECT_EQ(logs.Texts(Level::Warning),
              std::vector<std::string>{fmt::format("No desktop mode for display {}, staying borderless", display)});
    ASSERT_EQ(modes_set.size(), 1u);
    EXPECT_EQ(modes_set[0], nullptr);
    EXPECT_TRUE(searches.empty());
    EXPECT_EQ(SDL_GetWindowFullscreenMode(w), nullptr) << "borderless";
    // Takes the window out of fullscreen again, since the blocks below expect a windowed one.
    s.driver.SetFullscreen(false, false, 0, 0, 0);
  }
  {
    SCOPED_TRACE("no mode near");
    // Takes the place of the recording override inside this block, so searches gets no entry here.
    auto no_mode = seam::Override<decltype(SDL_GetClosestFullscreenDisplayMode)>(
        "SDL_GetClosestFullscreenDisplayMode",
        [](SDL_DisplayID, int, int, float, bool, SDL_DisplayMode*) { return false; });
    LogCapture logs;
    modes_set.clear();
    // The size only has to appear in the warning; the search fails whatever is asked for.
    s.driver.SetFullscreen(false, true, 0, 4000, 3000);
    EXPECT_EQ(logs.Texts(Level::Warning), std::vector<std::string>{fmt::format(
                                              "Display {} has no mode near 4000x3000, staying borderless", display)});
    ASSERT_EQ(modes_set.size(), 1u);
    EXPECT_EQ(modes_set[0], nullptr);
  }
  {
    SCOPED_TRACE("SDL refuses the mode it found");
    // Goes straight to the real function, so this setup call is not recorded in modes_set.
    ASSERT_TRUE(__real_SDL_SetWindowFullscreenMode(w, desktop));  // the mode held before
    auto refuse = seam::Override<decltype(SDL_SetWindowFullscreenMode)>("SDL_SetWindowFullscreenMode",
                                                                        [&](SDL_Window*, const SDL_DisplayMode* mode) {
                                                                          // Recorded here by hand, because the outer override
                                                                          // that normally does it is not reached.
                                                                          modes_set.push_back(mode);
                                                                          // SDL_SetError returns false, so this one line both
                                                                          // sets the text and reports the failure.
                                                                          return SDL_SetError("mode refused here");
                                                                        });
    LogCapture logs;
    modes_set.clear();
    s.driver.SetFullscreen(false, true, 0, dw, dh);
    EXPECT_EQ(logs.Texts(Level::Warning), std::vector<std::string>{fmt::format(
                                              "SDL_SetWindowFullscreenMode({}x{}) failed: mode refused here", dw, dh)});
    // The line naming the exclusive mode belongs to success only, so a refused mode must not
    // produce it.
    EXPECT_TRUE(logs.Texts(Level::Info).empty());
    // Unlike the two failures above, this one is not followed by a null mode. A second call would
    // have cleared the mode that the window already held.
    ASSERT_EQ(modes_set.size(), 1u) << "no fall-back to borderless";
    EXPECT_NE(modes_set[0], nullptr);
    const SDL_DisplayMode* held = SDL_GetWindowFullscreenMode(w);
    ASSERT_NE(held, nullptr) << "the mode held before stays";
    EXPECT_EQ(held->w, dw);
  }
}

// Failing to get the display list is silent, whereas a monitor number beyond the end of a list
// that was read gives a warning. The window opens in both cases.
TEST(WindowDummy, NoDisplayListMeansNoPlacementAndNoLine) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  auto fail = seam::Override<decltype(SDL_GetDisplays)>("SDL_GetDisplays", [](int* count) -> SDL_DisplayID* {
    if (count != nullptr) *count = 0;
    SDL_SetError("no displays here");
    return nullptr;
  });
  LogCapture logs;
  seam::Recorder sdl;
  WindowDesc desc = Desc();
  desc.monitor = 1;
  ASSERT_TRUE(s.driver.OpenWindow(desc).has_value());
  EXPECT_EQ(sdl.Count("SDL_GetDisplays"), 1u);
  EXPECT_EQ(sdl.Count("SDL_SetWindowPosition"), 0u);
  // The driver got no list, so there is nothing to release.
  EXPECT_EQ(sdl.Count("SDL_free"), 0u);
  EXPECT_TRUE(logs.Lines().empty());
}

// SDL's answers are replaced with values no caller could use. A scale of zero or less becomes 1,
// and a negative pixel dimension becomes 0.
TEST(WindowDummy, ScaleAndPixelSizeAreNeverOutOfRange) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  struct ScaleRow {
    bool window;
    float sdl;
    float expected;
  };
  // The rows without a window have to come first: the first row that needs one opens it, and it
  // stays open for the rest of the test, including the size rows.
  const ScaleRow scales[] = {{false, 0.0f, 1.0f}, {false, -2.0f, 1.0f}, {false, 1.5f, 1.5f},
                             {true, 0.0f, 1.0f},  {true, -1.0f, 1.0f},  {true, 2.25f, 2.25f}};
  for (const ScaleRow& row : scales) {
    SCOPED_TRACE(::testing::Message() << "window " << row.window << " sdl " << row.sdl);
    if (row.window && s.Window() == nullptr) {
      ASSERT_TRUE(s.driver.OpenWindow(Desc()).has_value());
    }
    const float sdl = row.sdl;
    // Both scale functions give the same number, so the result can't tell which was asked; the
    // call count below does. Without a window it is the display's scale, with one the window's.
    auto a = seam::Override<decltype(SDL_GetWindowDisplayScale)>("SDL_GetWindowDisplayScale",
                                                                 [&](SDL_Window*) { return sdl; });
    auto b = seam::Override<decltype(SDL_GetDisplayContentScale)>("SDL_GetDisplayContentScale",
                                                                  [&](SDL_DisplayID) { return sdl; });
    seam::Recorder calls;
    EXPECT_EQ(s.driver.GetDisplayScale(), row.expected);
    EXPECT_EQ(calls.Count(row.window ? "SDL_GetWindowDisplayScale" : "SDL_GetDisplayContentScale"), 1u);
  }

  struct SizeRow {
    bool ok;
    int w, h;
    int expected_w, expected_h;
  };
  // Each dimension is clamped on its own, so -5x7 becomes 0x7 and not 0x0. In the last row SDL
  // fails, and its numbers are never handed out.
  const SizeRow sizes[] = {{true, -5, 7, 0, 7}, {true, 9, -1, 9, 0}, {true, 640, 480, 640, 480}, {false, -3, -3, 0, 0}};
  for (const SizeRow& row : sizes) {
    SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h << " ok " << row.ok);
    auto o = seam::Override<decltype(SDL_GetWindowSizeInPixels)>("SDL_GetWindowSizeInPixels",
                                                                 [&](SDL_Window*, int* w, int* h) {
                                                                   // Nothing is written on failure, so the 0x0 expected
                                                                   // here depends on the driver not using unset
                                                                   // variables.
                                                                   if (!row.ok) return false;  // leaves them as given
                                                                   *w = row.w;
                                                                   *h = row.h;
                                                                   return true;
                                                                 });
    const DrawableSize size = s.driver.GetDrawableSize();
    EXPECT_EQ(size.width, row.expected_w);
    EXPECT_EQ(size.height, row.expected_h);
  }
}

// These queries are meant to be called every frame, so they must not touch the heap. The window is
// opened before the first reading, which keeps its own allocations out of the comparison.
TEST(WindowDummy, PerFrameQueriesAllocateNothing) {
  Started s("dummy");
  ASSERT_TRUE(s.initialized);
  ASSERT_TRUE(s.driver.OpenWindow(Desc(320, 200)).has_value());
  const memory::Counters before = memory::GetCounters();
  float scale = 0.0f;
  int64_t pixels = 0;
  int focused = 0;
  for (int i = 0; i < 10000; ++i) {
    const DrawableSize size = s.driver.GetDrawableSize();
    // Widened before multiplying, so neither the product nor the sum is limited to 32 bits.
    pixels += int64_t{size.width} * size.height;
    scale += s.driver.GetDisplayScale();
    focused += s.driver.HasFocus() ? 1 : 0;
  }
  const memory::Counters after = memory::GetCounters();
  // Comparing live blocks alone would miss an allocation freed within the same call; the running
  // total catches it.
  EXPECT_EQ(after.allocations, before.allocations);
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  // The totals show that the loop got real answers and not early exits: 64,000 pixels a round,
  // 640,000,000 in all.
  EXPECT_EQ(pixels, int64_t{10000} * 320 * 200);
  // An exact comparison is fine here: adding 1.0f ten thousand times stays far below 2^24, where a
  // float stops holding every whole number.
  EXPECT_EQ(scale, 10000.0f);
  EXPECT_EQ(focused, 10000) << "a dummy window has input focus from the start";
}

}  // namespace
}  // namespace kiv::ui::sdl3
