// The window on SDL's x11 driver under Xvfb with openbox, checked against what SDL and the X
// server report.
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sanitizer_hooks.h"
#include "tests/support/sdl_seam.h"
#include "tests/window/window_test_support.h"

// From Xlib, declared here alone: its header's macros (None, Bool, Status) collide with ours.
extern "C" char* XDisplayString(struct _XDisplay* display);

// SDL 3.2.10 and 3.4.14 do not free the text property of a title the C library's locale cannot
// convert (SDL_X11_SetWindowTitle returns early, past its XFree): a few bytes a non-ASCII title
// in the C locale. The driver's own _NET_WM_NAME takes no such conversion.
const char* const kiv::test::kKnownSdlLeaks = "leak:SDL_X11_SetWindowTitle\n";

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using test::Xid;
using window_test::Desc;
using window_test::Size;
using window_test::Started;
using window_test::WaitFor;
using window_test::WaitForFlags;
using window_test::WindowSize;
namespace seam = test::seam;

class WindowX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    test::XServerOptions options;
    options.window_manager = true;
    x_ = test::XServer::Start(options, &why);
    ASSERT_TRUE(x_) << why;
    env_ = std::make_unique<test::ScopedDisplayEnv>(x_->display());
    started_ = std::make_unique<Started>("");
    ASSERT_TRUE(started_->initialized);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  }
  void TearDown() override {
    started_.reset();
    env_.reset();
    x_.reset();
  }
  const std::string& display() const { return x_->display(); }
  SDL3UIDriver& driver() { return started_->driver; }
  SDL_Window* window() { return started_->Window(); }
  Xid NativeXid() {
    Result<NativeWindow> native = driver().GetNativeWindow();
    return native.has_value() ? static_cast<Xid>(native->window) : 0;
  }

  std::unique_ptr<test::XServer> x_;
  std::unique_ptr<test::ScopedDisplayEnv> env_;
  std::unique_ptr<Started> started_;
};

TEST_F(WindowX11, OpensShownWithItsLimitsAndIsKnownToTheServer) {
  WindowDesc desc = Desc(400, 300);
  desc.title = "kiv x11 window";
  desc.min_width = 200;
  desc.min_height = 150;
  desc.aspect = AspectRatio::Ratio4x3;
  seam::Recorder sdl;
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window());
  // Shown last, after the limits; focus read from the flags after showing.
  // Between: SDL's connection and window number, read for the UTF-8 title and the button route.
  EXPECT_EQ(sdl.Calls(), (std::vector<std::string>{"SDL_GetCurrentVideoDriver", "SDL_CreateWindow", "SDL_GetWindowID",
                                                   "SDL_GetWindowProperties", "SDL_GetPointerProperty",
                                                   "SDL_GetNumberProperty", "SDL_GetWindowProperties",
                                                   "SDL_GetPointerProperty",
                                                   "SDL_SetWindowMinimumSize", "SDL_SetWindowAspectRatio",
                                                   "SDL_ShowWindow", "SDL_GetWindowFlags", "SDL_GetWindowFlags"}));
  EXPECT_EQ(driver().HasFocus(), (flags & SDL_WINDOW_INPUT_FOCUS) != 0);
  EXPECT_EQ(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_FULLSCREEN), 0u);
  EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(driver().State().window_id, SDL_GetWindowID(window()));

  int min_w = 0, min_h = 0;
  SDL_GetWindowMinimumSize(window(), &min_w, &min_h);
  EXPECT_EQ(min_w, 200);
  EXPECT_EQ(min_h, 150);
  float lo = 0, hi = 0;
  SDL_GetWindowAspectRatio(window(), &lo, &hi);
  EXPECT_EQ(lo, 4.0f / 3.0f);
  EXPECT_EQ(hi, 4.0f / 3.0f);

  // The native handles are the X server's window and SDL's connection to this server.
  Result<NativeWindow> native = driver().GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->kind, NativeWindowKind::X11);
  EXPECT_EQ(native->sdl_window, window());
  EXPECT_EQ(native->reserved, nullptr);
  ASSERT_NE(native->display, nullptr);
  EXPECT_EQ(std::string(XDisplayString(static_cast<_XDisplay*>(native->display))), display());
  const Xid xid = static_cast<Xid>(native->window);
  auto found = test::WaitForWindow(display(), [&](const test::WindowInfo& w) {
    return w.name == "kiv x11 window" && w.pid == getpid() && w.viewable;
  });
  ASSERT_TRUE(found) << "the server has no viewable window of that title";
  EXPECT_EQ(found->xid, xid);
  const test::Geometry g = test::WindowGeometry(display(), xid);
  ASSERT_TRUE(g.known);
  EXPECT_EQ(g.w, 400);
  EXPECT_EQ(g.h, 300);

  // Reshaped: limits replaced, lock lifted, title up to its first NUL.
  driver().SetSizeLimits(120, 90, AspectRatio::Free);
  SDL_GetWindowMinimumSize(window(), &min_w, &min_h);
  EXPECT_EQ(min_w, 120);
  EXPECT_EQ(min_h, 90);
  SDL_GetWindowAspectRatio(window(), &lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
  const std::string titled("kiv renamed\0tail", 16);
  driver().SetWindowTitle(titled);
  EXPECT_STREQ(SDL_GetWindowTitle(window()), "kiv renamed");
  EXPECT_TRUE(test::WaitForWindow(display(), [&](const test::WindowInfo& w) {
    return w.xid == xid && w.name == "kiv renamed";
  })) << "the server sees the new title";
}

// What the window manager reads as the title: _NET_WM_NAME as xprop prints it in a UTF-8
// locale (the child's; this process keeps the C locale it started with).
std::string NetWmName(const std::string& display, Xid xid) {
  const test::RunResult r = test::Run({"xprop", "-display", display, "-id", std::to_string(xid), "-notype", "_NET_WM_NAME"},
                                      test::kToolTimeout, {{"LC_ALL", "C.UTF-8"}});
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(WindowX11, TitlesBeyondAsciiReachTheWindowManagerAsUtf8InTheCLocale) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "this process never called setlocale";
  const std::string titles[] = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 \xC3\xA9t\xC3\xA9 \xE2\x9C\x93",
                                "\xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82 \xC3\x9F"};
  WindowDesc desc = Desc(300, 200);
  desc.title = titles[0];  // Привет — été ✓
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  const Xid xid = NativeXid();
  EXPECT_EQ(NetWmName(display(), xid), "_NET_WM_NAME = \"" + titles[0] + "\"");
  driver().SetWindowTitle(titles[1]);  // Ω 日本 🙂 ß, on a title change
  EXPECT_TRUE(WaitFor([&] { return NetWmName(display(), xid) == "_NET_WM_NAME = \"" + titles[1] + "\""; }, 5s))
      << NetWmName(display(), xid);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "the driver left the locale alone";
}

// A title longer than an X request can carry ended the process (BadLength reaches Xlib's
// default handler). OpenWindow refuses it; SetWindowTitle keeps the longest start that ends on
// a whole character, 4 MiB at most.
TEST_F(WindowX11, TitlesOverTheLimitAreRefusedOrCutAndTheProcessLives) {
  constexpr std::size_t kLimit = std::size_t{4} << 20;
  WindowDesc desc = Desc(300, 200);
  desc.title = std::string(std::size_t{17} << 20, 'k');
  const Result<void> refused = driver().OpenWindow(desc);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::InvalidArgument);
  EXPECT_EQ(refused.error().message, "the title is longer than 4 MiB");
  EXPECT_EQ(window(), nullptr);

  desc.title = std::string(kLimit, 'k');  // exactly the limit opens
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  EXPECT_EQ(std::strlen(SDL_GetWindowTitle(window())), kLimit);
  // "a" then two-byte characters: byte kLimit falls inside one, so the cut is one byte short.
  std::string title = "a";
  while (title.size() < (std::size_t{17} << 20)) title += "\xC3\xA9";
  driver().SetWindowTitle(title);
  const std::string expected = title.substr(0, kLimit - 1);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window())), expected);
  // A round trip through the server: an error for the title would have arrived by now.
  const Xid xid = NativeXid();
  EXPECT_TRUE(WaitFor([&] { return test::WindowGeometry(display(), xid).viewable; }, 5s));
  SDL_SyncWindow(window());
  window_test::Settle(200ms);
  EXPECT_NE(window(), nullptr);
}

TEST_F(WindowX11, SecondOpenIsRefusedAndReopenGivesANewWindow) {
  ASSERT_TRUE(driver().OpenWindow(Desc()).has_value());
  ASSERT_TRUE(WaitFor([&] { return NativeXid() != 0 && test::WindowGeometry(display(), NativeXid()).viewable; }));
  SDL_Window* first = window();
  const uint32_t first_id = driver().State().window_id;
  const bool first_focus = driver().HasFocus();
  const Xid first_xid = NativeXid();
  {
    seam::Recorder sdl;
    Result<void> again = driver().OpenWindow(Desc(640, 480));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().code, ErrorCode::InvalidState);
    EXPECT_EQ(again.error().message, "a window is already open");
    EXPECT_EQ(again.error().detail, 0);
    EXPECT_EQ(sdl.Total(), 0u);
  }
  EXPECT_EQ(window(), first);
  EXPECT_EQ(driver().State().window_id, first_id);
  EXPECT_EQ(driver().HasFocus(), first_focus);
  EXPECT_EQ(WindowSize(first), (Size{320, 240}));

  driver().CloseWindow();
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(driver().State().window_id, 0u);
  EXPECT_FALSE(driver().HasFocus());
  EXPECT_TRUE(WaitFor([&] { return !test::WindowGeometry(display(), first_xid).known; }))
      << "the X window is destroyed";

  ASSERT_TRUE(driver().OpenWindow(Desc()).has_value());
  EXPECT_NE(driver().State().window_id, first_id);
  EXPECT_EQ(driver().State().window_id, SDL_GetWindowID(window()));
  EXPECT_EQ(driver().HasFocus(), (SDL_GetWindowFlags(window()) & SDL_WINDOW_INPUT_FOCUS) != 0);
  EXPECT_NE(NativeXid(), 0u);
  EXPECT_NE(NativeXid(), first_xid);
}

// A resize request made while the window's size belongs to someone else is dropped, and stays
// dropped once the window is back to normal. The windowed row shows the request does work.
TEST_F(WindowX11, ResizeIsDroppedWhileMaximisedMinimisedOrFullscreen) {
  struct Row {
    const char* name;
    SDL_WindowFlags flag;  // 0: stays windowed
    std::function<bool()> enter, leave;
  };
  const std::vector<Row> rows = {
      {"windowed", 0, [] { return true; }, [] { return true; }},
      {"maximised", SDL_WINDOW_MAXIMIZED, [&] { return SDL_MaximizeWindow(window()); },
       [&] { return SDL_RestoreWindow(window()); }},
      {"minimised", SDL_WINDOW_MINIMIZED, [&] { return static_cast<bool>(test::XdoMinimize(display(), NativeXid())); },
       [&] { return static_cast<bool>(test::XdoActivate(display(), NativeXid())); }},
      {"fullscreen", SDL_WINDOW_FULLSCREEN,
       [&] {
         driver().SetFullscreen(true, false, 0, 0, 0);
         return true;
       },
       [&] {
         driver().SetFullscreen(false, false, 0, 0, 0);
         return true;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(driver().OpenWindow(Desc(320, 240)).has_value());
    ASSERT_TRUE(WaitFor([&] { return test::WindowGeometry(display(), NativeXid()).viewable; }));
    ASSERT_TRUE(row.enter());
    if (row.flag != 0) {
      ASSERT_TRUE(WaitForFlags(window(), row.flag, true)) << "never got there";
    }

    seam::Recorder sdl;
    driver().SetWindowSize(500, 400);
    EXPECT_EQ(sdl.Count("SDL_SetWindowSize"), row.flag == 0 ? 1u : 0u);
    const Size want = row.flag == 0 ? Size{500, 400} : Size{320, 240};

    ASSERT_TRUE(row.leave());
    if (row.flag != 0) {
      ASSERT_TRUE(WaitForFlags(window(), row.flag, false)) << "never came back";
    }
    EXPECT_TRUE(WaitFor([&] { return WindowSize(window()) == want; })) << WindowSize(window());
    SDL_SyncWindow(window());
    window_test::Settle(300ms);
    EXPECT_EQ(WindowSize(window()), want);
    const test::Geometry g = test::WindowGeometry(display(), NativeXid());
    EXPECT_EQ((Size{g.w, g.h}), want) << "as the X server has it";
    driver().CloseWindow();
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3
