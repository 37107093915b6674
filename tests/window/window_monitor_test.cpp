// Placement on a numbered monitor, on three displays side by side (weston with Xwayland, SDL's
// x11 driver).
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/sdl_seam.h"
#include "tests/window/window_test_support.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using log::Level;
using test::Xid;
using window_test::Desc;
using window_test::Displays;
using window_test::Size;
using window_test::Started;
using window_test::WaitFor;
using window_test::WaitForFlags;
using window_test::WindowSize;
namespace seam = test::seam;

// Each test gets its own three-display desktop, an X window manager if managed_ is set, and then a
// driver on SDL's x11 backend. The display list is read once, in SDL's order, so index n here is
// monitor n + 1 to the driver. Tests place the window through the driver and then poll both SDL
// and the X server, since a move takes effect asynchronously.
class WindowMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    desk_ = test::ThreeMonitorDesktop::Start(&why);
    ASSERT_TRUE(desk_) << why;
    // A derived fixture sets managed_ in its constructor, which runs before SetUp.
    if (managed_) {
      ASSERT_TRUE(StartWindowManager());
    }
    // The environment has to name this desktop's X display before the driver starts, because SDL
    // connects while it initialises.
    env_ = std::make_unique<test::ScopedDisplayEnv>(desk_->x_display());
    started_ = std::make_unique<Started>("x11");
    ASSERT_TRUE(started_->initialized);
    displays_ = Displays();
    // Bounds() indexes displays_ unchecked, so a shorter list has to stop the test here.
    ASSERT_EQ(displays_.size(), 3u);
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp: the driver lets go of its X connection while the
    // server still runs. GoogleTest calls TearDown even after a fatal failure in SetUp, so any of
    // these pointers may still be null.
    started_.reset();
    env_.reset();
    if (wm_) wm_->Stop();
    desk_.reset();
  }
  SDL3UIDriver& driver() { return started_->driver; }
  SDL_Window* window() { return started_->Window(); }
  SDL_Rect Bounds(std::size_t index) const {
    SDL_Rect r{};
    SDL_GetDisplayBounds(displays_[index], &r);
    return r;
  }
  test::Point Position() {
    test::Point p;
    SDL_GetWindowPosition(window(), &p.x, &p.y);
    return p;
  }
  // Where the X server has the window's inside.
  test::Point ServerPosition() {
    Result<NativeWindow> native = driver().GetNativeWindow();
    if (!native.has_value()) return {};
    const test::Geometry g = test::WindowGeometry(desk_->x_display(), static_cast<Xid>(native->window));
    return {g.x, g.y};
  }
  test::Point CentredOn(std::size_t index, Size size) const {
    const SDL_Rect r = Bounds(index);
    // For a 1024x768 display at x 1024, y 0 and a 200x100 window: x = 1024 + 824 / 2 = 1436 and y
    // = 668 / 2 = 334.
    return {r.x + (r.w - size.w) / 2, r.y + (r.h - size.h) / 2};
  }

  // Xwayland here runs without an X window manager, and fullscreen needs one: openbox, in
  // charge before SDL connects.
  ::testing::AssertionResult StartWindowManager() {
    std::string why;
    // Kept in a member because the window manager goes on using the directory after this call
    // returns.
    dir_ = test::TempDir::Create("kiv-window-wm", &why);
    if (!dir_) return ::testing::AssertionFailure() << why;
    wm_ = test::StartWindowManager(desk_->x_display(), dir_->path(), 10s, &why);
    if (!wm_) return ::testing::AssertionFailure() << why;
    return ::testing::AssertionSuccess();
  }

  bool managed_ = false;
  std::unique_ptr<test::ThreeMonitorDesktop> desk_;
  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<test::Process> wm_;
  std::unique_ptr<test::ScopedDisplayEnv> env_;
  std::unique_ptr<Started> started_;
  std::vector<SDL_DisplayID> displays_;
};

TEST_F(WindowMonitors, MonitorTwoCentresTheWindowOnTheSecondDisplay) {
  WindowDesc desc = Desc(200, 100);
  // Monitor numbers count from 1, so 2 is displays_[1]; 0 asks for no particular monitor.
  desc.monitor = 2;
  test::LogCapture logs;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  const test::Point want = CentredOn(1, {200, 100});
  ASSERT_EQ(Bounds(1).x, 1024) << "the second display of SDL's list";
  // SDL's idea of the position and the server's must match the target in the same poll; one alone
  // could be a request not yet carried out.
  EXPECT_TRUE(WaitFor([&] { return Position() == want && ServerPosition() == want; }))
      << "SDL " << Position() << ", server " << ServerPosition() << ", wanted " << want;
  EXPECT_EQ(SDL_GetDisplayForWindow(window()), displays_[1]);
  EXPECT_TRUE(logs.Texts(Level::Warning).empty());
}

TEST_F(WindowMonitors, MonitorBeyondTheListIsLoggedAndTheWindowLeftWhereItIs) {
  WindowDesc desc = Desc(200, 100);
  desc.monitor = 4;
  test::LogCapture logs;
  // Created after SetUp, so the counts below leave out the calls made while the driver started.
  seam::Recorder sdl;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  EXPECT_EQ(logs.Texts(Level::Warning),
            std::vector<std::string>{"monitor is 4 but only 3 display(s) present, using default"});
  EXPECT_EQ(sdl.Count("SDL_SetWindowPosition"), 0u);
  EXPECT_EQ(sdl.Count("SDL_free"), 1u) << "the display list is released";
  // The state keeps the number asked for, not the display the window ended up on.
  EXPECT_EQ(driver().State().monitor, 4);
  EXPECT_NE(SDL_GetWindowFlags(window()) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(SDL_GetWindowFlags(window()) & SDL_WINDOW_HIDDEN, 0u) << "shown all the same";
}

// A fullscreen window asked onto another monitor leaves fullscreen, waits for that, moves, and
// goes fullscreen again there.
class WindowMonitorsManaged : public WindowMonitors {
 protected:
  WindowMonitorsManaged() { managed_ = true; }
};

TEST_F(WindowMonitorsManaged, NewMonitorWhileFullscreenLeavesPlacesAndReenters) {
  WindowDesc desc = Desc(200, 100);
  desc.monitor = 1;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  driver().SetFullscreen(true, false, 1, 0, 0);
  // The next request picks its path from the window's current flags. Were the window still
  // windowed, the driver would skip the leave step that this test is about.
  ASSERT_TRUE(WaitFor([&] {
    return (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) != 0 && WindowSize(window()) == Size{1024, 768};
  })) << "fullscreen on the first display: "
      << WindowSize(window());

  // Both observers start after the first switch to fullscreen, so they hold only what the move to
  // monitor 3 causes.
  window_test::FullscreenSwitches switches;
  seam::Recorder sdl;
  driver().SetFullscreen(true, false, 3, 0, 0);
  // The sync stands between leaving fullscreen and the new position, so the move applies to a
  // window that is windowed again. The mode is set before re-entry, so the window enters
  // fullscreen with it.
  EXPECT_EQ(sdl.Calls(), (std::vector<std::string>{"SDL_GetWindowFlags", "SDL_SetWindowFullscreen", "SDL_SyncWindow",
                                                   "SDL_GetDisplays", "SDL_SetWindowPosition", "SDL_free",
                                                   "SDL_SetWindowFullscreenMode", "SDL_SetWindowFullscreen"}));
  EXPECT_EQ(switches.seen, (std::vector<bool>{false, true}));
  const SDL_Rect third = Bounds(2);
  // The flag alone could be true before the move has finished, so the display and the size are
  // checked with it.
  EXPECT_TRUE(WaitFor([&] {
    return (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) != 0 &&
           SDL_GetDisplayForWindow(window()) == displays_[2] && WindowSize(window()) == Size{third.w, third.h};
  })) << "fullscreen on the third display: "
      << WindowSize(window()) << " at " << Position();
  EXPECT_EQ(driver().State().monitor, 3);

  // Back to windowed: the window sits centred on the third display.
  driver().SetFullscreen(false, false, 3, 0, 0);
  ASSERT_TRUE(WaitForFlags(window(), SDL_WINDOW_FULLSCREEN, false));
  EXPECT_TRUE(WaitFor([&] { return SDL_GetDisplayForWindow(window()) == displays_[2]; }));
}

}  // namespace
}  // namespace kiv::ui::sdl3
