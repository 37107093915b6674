// Mouse look and mouse capture on a real X server with real pointer input (xdotool): pointer
// lock where SDL grants it, and the recentring fallback where it does not. SDL's x11 driver
// reports success for relative mode even when it did not work, so the refusal is injected at
// the SDL boundary; the warp that follows is the real one.
#include <algorithm>
#include <chrono>
#include <optional>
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
using pointer_test::NextMotion;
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

// Pumps the host's way until SDL has the pointer at (wx, wy) in the window.
bool PointerSeenAt(SDL3UIDriver& driver, float wx, float wy) {
  test::RecordingSink sink(&driver);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    driver.PumpEvents(sink, 10);
    float px = 0;
    float py = 0;
    SDL_GetMouseState(&px, &py);
    if (px == wx && py == wy) return true;
  }
  return false;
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
  const std::optional<InputEvent> moved = NextMotion(x.driver);
  ASSERT_TRUE(moved.has_value()) << "relative motion reaches the listener while locked";
  EXPECT_FLOAT_EQ(moved->dx, 15.0f);
  EXPECT_FLOAT_EQ(moved->dy, -7.0f);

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

  ASSERT_TRUE(x.Open(320, 240));
  SDL_Window* w = x.Window();
  EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look) << "opening a window keeps the mode";
  EXPECT_FALSE(x.driver.State().relative_mouse);
  EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
  EXPECT_FALSE(Captured(w));
  EXPECT_TRUE(log.Lines().empty());

  // The new window recentres: a move to 10 right of the centre reports 10 and is put back.
  const std::optional<test::Point> centre = ScreenPoint(x, 160, 120);
  ASSERT_TRUE(centre.has_value());
  ASSERT_TRUE(test::XdoMouseMove(x.Display(), centre->x + 10, centre->y));
  const std::optional<InputEvent> moved = NextMotion(x.driver);
  ASSERT_TRUE(moved.has_value());
  EXPECT_FLOAT_EQ(moved->dx, 10.0f);
  EXPECT_FLOAT_EQ(moved->dy, 0.0f);
  EXPECT_TRUE(WaitFor([&] { return test::MouseLocation(x.Display()) == centre; })) << "put back at the centre";
  EXPECT_FALSE(Captured(w));

  // Leaving the pending look still releases the capture, window or not.
  CaptureRequests capture;
  seam::Recorder calls;
  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_EQ(calls.Calls(), std::vector<std::string>{"SDL_CaptureMouse"});
  EXPECT_EQ(capture.values, std::vector<bool>{false});
}

// What the listener and SDL's warp see while the driver pumps for `span` with no input.
struct Quiet {
  std::size_t moves = 0;
  std::size_t warps = 0;
};
Quiet PumpWithoutInput(SDL3UIDriver& driver, std::chrono::milliseconds span) {
  seam::Recorder calls;
  test::RecordingSink sink(&driver);
  Quiet quiet;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    sink.Clear();
    driver.PumpEvents(sink, 10);
    for (const InputEvent& e : sink.inputs) quiet.moves += e.kind == InputEventKind::MouseMove ? 1 : 0;
  }
  quiet.warps = calls.Count("SDL_WarpMouseInWindow");
  return quiet;
}

// Every event goes through the driver, as in a host: the warp's own motion must reach it.
// `records`, when given, keeps what the listener got.
bool DriverPumpsUntil(SDL3UIDriver& driver, const std::function<bool()>& done, test::RecordingSink* records = nullptr) {
  test::RecordingSink own(&driver);
  test::RecordingSink& sink = records != nullptr ? *records : own;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    driver.PumpEvents(sink, 10);
  }
  return true;
}

// The fallback where a warp cannot land on the exact centre: a size whose centre lies between
// pixels, a window whose centre is off the screen, and mouse look chosen before the window
// opens. The pointer comes to rest; no motion is made up after it has.
struct RestCase {
  const char* name;
  int width, height;
  int left;      // window position on the 1280-wide screen; < 0: where SDL puts it
  bool pending;  // Look chosen before the window opens
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class MouseLookAtRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(MouseLookAtRest, ThePointerComesToRestAndRealMotionIsMeasuredFromWhereItRests) {
  const RestCase& c = GetParam();
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  auto refuse = seam::Override<decltype(SDL_SetWindowRelativeMouseMode)>(
      "SDL_SetWindowRelativeMouseMode", [](SDL_Window* window, bool enabled) {
        if (!enabled) return __real_SDL_SetWindowRelativeMouseMode(window, false);
        return SDL_SetError("%s", kRefusal);
      });
  if (c.pending) x.driver.SetMouseMode(MouseMode::Look);
  ASSERT_TRUE(x.Open(c.width, c.height));
  SDL_Window* w = x.Window();
  if (c.left >= 0) {
    ASSERT_TRUE(SDL_SetWindowPosition(w, c.left, 200));
    ASSERT_TRUE(SDL_SyncWindow(w));
  }
  std::optional<test::Point> corner;
  ASSERT_TRUE(DriverPumpsUntil(x.driver, [&] {
    const test::Geometry g = test::WindowGeometry(x.Display(), x.Xid());
    if (g.known && g.viewable && (c.left < 0 || g.x == c.left)) corner = test::Point{g.x, g.y};
    return corner.has_value();
  }));
  // Where the pointer can rest: the middle, in whole pixels, of the part of the window on the
  // screen (1280 wide), from where it can move both ways.
  const int rest_x = std::min(c.width, 1280 - corner->x) / 2;
  const int rest_y = c.height / 2;
  const test::Point rest{corner->x + rest_x, corner->y + rest_y};
  if (c.pending) {
    // A real motion into the window starts the recentring.
    ASSERT_TRUE(test::XdoMouseMove(x.Display(), corner->x + 20, corner->y + 30));
    ASSERT_TRUE(NextMotion(x.driver).has_value());
  } else {
    x.driver.SetMouseMode(MouseMode::Look);
  }
  ASSERT_TRUE(DriverPumpsUntil(x.driver, [&] { return test::MouseLocation(x.Display()) == rest; }))
      << "at " << ::testing::PrintToString(test::MouseLocation(x.Display()));
  (void)PumpWithoutInput(x.driver, 200ms);  // the motions already on their way
  const Quiet quiet = PumpWithoutInput(x.driver, 500ms);
  EXPECT_EQ(quiet.moves, 0u) << "motion records without input";
  EXPECT_EQ(quiet.warps, 0u) << "warps without input";

  // A real motion is measured from where the pointer rests, and the pointer goes back there.
  ASSERT_TRUE(test::XdoMouseMoveRelative(x.Display(), -12, 5));
  const std::optional<InputEvent> moved = NextMotion(x.driver);
  ASSERT_TRUE(moved.has_value());
  EXPECT_FLOAT_EQ(moved->dx, -12.0f);
  EXPECT_FLOAT_EQ(moved->dy, 5.0f);
  EXPECT_FLOAT_EQ(moved->x, static_cast<float>(rest_x - 12));
  EXPECT_TRUE(DriverPumpsUntil(x.driver, [&] { return test::MouseLocation(x.Display()) == rest; })) << "put back";
  (void)PumpWithoutInput(x.driver, 100ms);
  const Quiet after = PumpWithoutInput(x.driver, 500ms);
  EXPECT_EQ(after.moves, 0u);
  EXPECT_EQ(after.warps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pointer, MouseLookAtRest,
                         ::testing::Values(RestCase{"OddSize", 321, 241, -1, false},
                                           RestCase{"CentreOffTheScreen", 321, 241, 1180, false},
                                           RestCase{"EvenSizeCentreOffTheScreen", 320, 240, 1200, false},
                                           RestCase{"PendingOddSize", 321, 241, -1, true}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return info.param.name; });

// Mouse look usually hides the pointer. With the pointer hidden, SDL may turn repeated warps to
// the centre into relative mode of its own (warp emulation, here where relative mode really
// works, and absolute moves then give no motion), so where the pointer sits, the capture and a
// second round are checked only while it is shown; the motion the host sees must be right
// either way.
class MouseLookFallback : public ::testing::TestWithParam<bool> {};

TEST_P(MouseLookFallback, RefusedLockWarnsOnceEachTimeAndPutsThePointerAtTheCentre) {
  const bool visible = GetParam();
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open(320, 240));
  x.driver.SetCursor(visible, CursorShape::Arrow);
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
  const std::string warning =
      std::string("pointer lock is unavailable, mouse look recenters the pointer instead, ") + kRefusal;

  const int rounds = visible ? 2 : 1;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(test::XdoMouseMove(x.Display(), centre->x - 100, centre->y + 50));
    ASSERT_EQ(test::MouseLocation(x.Display()), (test::Point{centre->x - 100, centre->y + 50}));
    ASSERT_TRUE(PointerSeenAt(x.driver, 60, 170)) << "the move is pumped before mouse look starts";

    x.driver.SetMouseMode(MouseMode::Look);
    EXPECT_EQ(log.Count(Level::Warning, warning), static_cast<std::size_t>(round));
    EXPECT_EQ(log.Lines().size(), static_cast<std::size_t>(round));
    EXPECT_EQ(test::MouseLocation(x.Display()), centre) << "warped at once";
    EXPECT_EQ(x.driver.State().mouse_mode, MouseMode::Look);
    EXPECT_FALSE(x.driver.State().relative_mouse);
    EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(w));
    if (visible) {
      EXPECT_TRUE(Captured(w)) << "captured all the same";
    }

    // Later motions are measured from the centre, and the pointer goes back there.
    ASSERT_TRUE(test::XdoMouseMoveRelative(x.Display(), 12 * round, -5));
    const std::optional<InputEvent> moved = NextMotion(x.driver);
    ASSERT_TRUE(moved.has_value());
    EXPECT_FLOAT_EQ(moved->dx, 12.0f * static_cast<float>(round));
    EXPECT_FLOAT_EQ(moved->dy, -5.0f);
    EXPECT_FLOAT_EQ(moved->x, 160.0f + 12.0f * static_cast<float>(round)) << "where the pointer was before the warp";
    EXPECT_FLOAT_EQ(moved->y, 115.0f);
    if (visible) {
      EXPECT_TRUE(WaitFor([&] { return test::MouseLocation(x.Display()) == centre; })) << "put back at the centre";
    }
  }

  x.driver.SetMouseMode(MouseMode::Normal);
  EXPECT_FALSE(Captured(w));
  EXPECT_EQ(log.Lines().size(), static_cast<std::size_t>(rounds));
}

INSTANTIATE_TEST_SUITE_P(Pointer, MouseLookFallback, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Shown" : "Hidden"; });

// Windows partly off the screen, placed and moved under openbox as on a desktop.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

test::XServerOptions ManagedScreen() {
  test::XServerOptions options;
  options.width = kScreenWidth;
  options.height = kScreenHeight;
  options.window_manager = true;
  return options;
}

seam::OverrideGuard RefusePointerLock() {
  return seam::Override<decltype(SDL_SetWindowRelativeMouseMode)>(
      "SDL_SetWindowRelativeMouseMode", [](SDL_Window* window, bool enabled) {
        if (!enabled) return __real_SDL_SetWindowRelativeMouseMode(window, false);
        return SDL_SetError("%s", kRefusal);
      });
}

// Pumps until the window's inside has settled (the same geometry on two reads 200 ms apart)
// and is not where it was; gives it.
std::optional<test::Geometry> SettledGeometry(OnX11& x, const test::Geometry& before = {}) {
  std::optional<test::Geometry> settled;
  test::Geometry last;
  auto since = std::chrono::steady_clock::now();
  (void)DriverPumpsUntil(x.driver, [&] {
    const test::Geometry g = test::WindowGeometry(x.Display(), x.Xid());
    const auto now = std::chrono::steady_clock::now();
    const bool moved = !before.known || g.x != before.x || g.y != before.y;
    if (!g.known || !g.viewable || !moved || g.x != last.x || g.y != last.y || g.w != last.w || g.h != last.h) {
      last = g;
      since = now;
      return false;
    }
    if (now - since < 200ms) return false;
    settled = g;
    return true;
  });
  return settled;
}

// Pumps until the pointer has stayed at one point for 300 ms; gives that point.
std::optional<test::Point> PointerAtRest(OnX11& x, test::RecordingSink* records = nullptr) {
  std::optional<test::Point> last = test::MouseLocation(x.Display());
  std::optional<test::Point> rest;
  auto since = std::chrono::steady_clock::now();
  (void)DriverPumpsUntil(
      x.driver,
      [&] {
        const std::optional<test::Point> at = test::MouseLocation(x.Display());
        const auto now = std::chrono::steady_clock::now();
        if (at != last) {
          last = at;
          since = now;
        } else if (now - since >= 300ms) {
          rest = at;
        }
        return rest.has_value();
      },
      records);
  return rest;
}

// Real relative motion in each direction, each reported as made, the pointer put back to `rest`
// after each, and nothing reported once it is there.
void ExpectLookInEveryDirection(OnX11& x, const test::Point& rest) {
  const test::Point moves[] = {{17, 0}, {0, 17}, {-17, 0}, {0, -17}, {9, -13}, {-11, 7}};
  for (const test::Point& m : moves) {
    SCOPED_TRACE(::testing::PrintToString(m));
    ASSERT_TRUE(test::XdoMouseMoveRelative(x.Display(), m.x, m.y));
    const std::optional<InputEvent> moved = NextMotion(x.driver, 2s);
    ASSERT_TRUE(moved.has_value()) << "no motion reached the listener";
    EXPECT_FLOAT_EQ(moved->dx, static_cast<float>(m.x));
    EXPECT_FLOAT_EQ(moved->dy, static_cast<float>(m.y));
    ASSERT_TRUE(DriverPumpsUntil(x.driver, [&] { return test::MouseLocation(x.Display()) == rest; }))
        << "not put back, at " << ::testing::PrintToString(test::MouseLocation(x.Display()));
  }
  (void)PumpWithoutInput(x.driver, 100ms);
  const Quiet quiet = PumpWithoutInput(x.driver, 400ms);
  EXPECT_EQ(quiet.moves, 0u) << "motion records without input";
  EXPECT_EQ(quiet.warps, 0u) << "warps without input";
}

bool CentreOffTheScreen(const test::Geometry& g) {
  const int cx = g.x + g.w / 2;
  const int cy = g.y + g.h / 2;
  return cx < 0 || cy < 0 || cx >= kScreenWidth || cy >= kScreenHeight;
}

// The pointer rests inside the window and on the screen.
bool RestsInside(const test::Geometry& g, const test::Point& p) {
  return p.x >= std::max(g.x, 0) && p.x < std::min(g.x + g.w, kScreenWidth) && p.y >= std::max(g.y, 0) &&
         p.y < std::min(g.y + g.h, kScreenHeight);
}

struct OffScreenCase {
  const char* name;
  int width, height;
  int x, y;  // where the window is asked to go; its centre lies off the screen there
};

void PrintTo(const OffScreenCase& c, std::ostream* os) { *os << c.name; }

class MouseLookOffTheScreen : public ::testing::TestWithParam<OffScreenCase> {};

TEST_P(MouseLookOffTheScreen, LookingWorksInEveryDirection) {
  const OffScreenCase& c = GetParam();
  OnX11 x(ManagedScreen());
  ASSERT_TRUE(x.Ready());
  auto refuse = RefusePointerLock();
  ASSERT_TRUE(x.Open(c.width, c.height));
  ASSERT_TRUE(SettledGeometry(x).has_value());
  ASSERT_TRUE(SDL_SetWindowPosition(x.Window(), c.x, c.y));
  const std::optional<test::Geometry> g = SettledGeometry(x);
  ASSERT_TRUE(g.has_value());
  ASSERT_TRUE(CentreOffTheScreen(*g)) << "placed at " << g->x << "," << g->y << " " << g->w << "x" << g->h;
  ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(x.Window()) & SDL_WINDOW_INPUT_FOCUS) != 0; }));

  x.driver.SetMouseMode(MouseMode::Look);
  const std::optional<test::Point> rest = PointerAtRest(x);
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(RestsInside(*g, *rest)) << ::testing::PrintToString(*rest);
  (void)PumpWithoutInput(x.driver, 100ms);
  const Quiet quiet = PumpWithoutInput(x.driver, 400ms);
  EXPECT_EQ(quiet.moves, 0u) << "motion records without input";
  EXPECT_EQ(quiet.warps, 0u) << "warps without input";
  ExpectLookInEveryDirection(x, *rest);
}

INSTANTIATE_TEST_SUITE_P(Pointer, MouseLookOffTheScreen,
                         ::testing::Values(OffScreenCase{"RightAndBottom", 321, 241, 1151, 722},
                                           OffScreenCase{"LeftAndTop", 333, 187, -201, -117}),
                         [](const ::testing::TestParamInfo<OffScreenCase>& info) { return info.param.name; });

// A window moved or resized under the resting pointer while looking (by the window manager, as
// a user's or another program's change would be): no motion comes of it, and looking goes on in
// every direction.
struct MoveCase {
  const char* name;
  int width, height;
  bool resize;  // false: moved by (a, b); true: made a x b larger
  int a, b;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MouseLookWindowChanged : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MouseLookWindowChanged, GivesNoMotionAndLookingGoesOn) {
  const MoveCase& c = GetParam();
  OnX11 x(ManagedScreen());
  ASSERT_TRUE(x.Ready());
  auto refuse = RefusePointerLock();
  ASSERT_TRUE(x.Open(c.width, c.height));
  ASSERT_TRUE(SDL_SetWindowPosition(x.Window(), 400, 300));
  const std::optional<test::Geometry> before = SettledGeometry(x);
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(WaitFor([&] { return (SDL_GetWindowFlags(x.Window()) & SDL_WINDOW_INPUT_FOCUS) != 0; }));
  x.driver.SetMouseMode(MouseMode::Look);
  ASSERT_TRUE(PointerAtRest(x).has_value());

  const std::vector<std::string> change = c.resize ? std::vector<std::string>{"xdotool",
                                                                              "windowsize",
                                                                              "--sync",
                                                                              std::to_string(x.Xid()),
                                                                              std::to_string(before->w + c.a),
                                                                              std::to_string(before->h + c.b)}
                                                   : std::vector<std::string>{"xdotool",
                                                                              "windowmove",
                                                                              "--sync",
                                                                              std::to_string(x.Xid()),
                                                                              std::to_string(before->x + c.a),
                                                                              std::to_string(before->y + c.b)};
  const test::RunResult changed = test::Run(change, test::kToolTimeout, {{"DISPLAY", x.Display()}});
  ASSERT_EQ(changed.exit_code, 0) << changed.err;
  test::RecordingSink sink(&x.driver);
  std::optional<test::Geometry> after;
  ASSERT_TRUE(DriverPumpsUntil(
      x.driver,
      [&] {
        const test::Geometry g = test::WindowGeometry(x.Display(), x.Xid());
        if (g.known && (g.x != before->x || g.y != before->y || g.w != before->w || g.h != before->h)) after = g;
        return after.has_value();
      },
      &sink));
  const std::optional<test::Point> rest = PointerAtRest(x, &sink);
  ASSERT_TRUE(rest.has_value());
  for (int i = 0; i < 30; ++i) x.driver.PumpEvents(sink, 10);
  for (const InputEvent& e : sink.inputs) {
    if (e.kind != InputEventKind::MouseMove) continue;
    EXPECT_EQ(e.dx, 0.0f) << "a motion from the change";
    EXPECT_EQ(e.dy, 0.0f) << "a motion from the change";
  }
  after = test::WindowGeometry(x.Display(), x.Xid());
  EXPECT_TRUE(RestsInside(*after, *rest)) << ::testing::PrintToString(*rest);
  ExpectLookInEveryDirection(x, *rest);
}

INSTANTIATE_TEST_SUITE_P(Pointer, MouseLookWindowChanged,
                         ::testing::Values(MoveCase{"MovedOnTheScreen", 321, 241, false, 12, 34},
                                           MoveCase{"MovedCentreOffTheScreen", 301, 203, false, 777, 411},
                                           MoveCase{"Resized", 301, 203, true, 57, 33}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kiv::ui::sdl3
