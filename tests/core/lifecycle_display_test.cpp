// The driver's lifecycle on a real X server: SDL picks x11 by itself.
#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

// Last: Xlib's macros (None, Bool, Status) would rewrite the headers above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace kiv::ui::sdl3 {
namespace {

TEST(LifecycleOnX11, EmptyVideoDriverLetsSdlChooseX11) {
  std::string why;
  auto x = test::XServer::Start({}, &why);
  ASSERT_TRUE(x) << why;
  test::ScopedDisplayEnv env(x->display());
  test::LogCapture logs;
  test::TestHost host;  // no configured value: the setting keeps its empty default
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  // An empty setting asks for no driver; the one SDL chose is then pinned, so that every box
  // and dialog of the process shows by it.
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_DRIVER), "x11");
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
  EXPECT_EQ(logs.Count(log::Level::Info, "SDL video driver: x11"), 1u);
  EXPECT_TRUE(driver.HasDisplay());
  EXPECT_TRUE(driver.Wake());
  driver.Shutdown();
  EXPECT_FALSE(driver.HasDisplay());
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

int g_host_errors = 0;
int g_last_request = 0;
int HostHandler(Display*, XErrorEvent* e) {
  ++g_host_errors;
  g_last_request = e->request_code;
  return 0;
}

TEST(LifecycleOnX11, ErrorsOfVanishedWindowsDoNotReachXlibsHandler) {
  std::string why;
  auto x = test::XServer::Start({}, &why);
  ASSERT_TRUE(x) << why;
  test::ScopedDisplayEnv env(x->display());
  XSetErrorHandler(&HostHandler);  // the host's own handler, there before the driver
  Display* d = XOpenDisplay(x->display().c_str());
  ASSERT_NE(d, nullptr);
  test::TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());

  // A wake-up message for a window that has gone: Xlib's default handler would end the process.
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.format = 8;
  const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, gone);
  XSendEvent(d, gone, False, NoEventMask, &message);
  XSync(d, False);
  EXPECT_EQ(g_host_errors, 0) << "the driver lets a wake-up for a vanished window pass";
  // Nor may a coordinate query about a window a window manager has just dropped.
  int x_at = 0;
  int y_at = 0;
  Window child = 0;
  XTranslateCoordinates(d, gone, DefaultRootWindow(d), 0, 0, &x_at, &y_at, &child);
  XSync(d, False);
  EXPECT_EQ(g_host_errors, 0) << "the driver lets a coordinate query about a vanished window pass";

  // Every other error still reaches the handler that was there before.
  XMapWindow(d, gone);
  XSync(d, False);
  EXPECT_EQ(g_host_errors, 1);
  EXPECT_EQ(g_last_request, X_MapWindow);

  driver.Shutdown();
  EXPECT_EQ(XSetErrorHandler(nullptr), &HostHandler) << "Shutdown gives the host's handler back";
  XCloseDisplay(d);
}

}  // namespace
}  // namespace kiv::ui::sdl3
