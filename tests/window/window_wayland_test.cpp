// The window on SDL's wayland driver under a headless weston.
#include <string>

#include <gtest/gtest.h>
#include <wayland-client-core.h>

#include "tests/window/window_test_support.h"

namespace kiv::ui::sdl3 {
namespace {

using window_test::Desc;
using window_test::Started;

// Starts a headless weston with one output, opens a window on it, and asks libwayland what the
// returned handles are, so a pointer to the wrong kind of object fails by class name.
TEST(WindowWayland, NativeWindowIsTheSurfaceAndTheDisplay) {
  std::string why;
  test::WestonDesktopOptions options;
  options.outputs = {{800, 600, 1}};
  auto desk = test::WestonDesktop::Start(options, &why);
  ASSERT_TRUE(desk) << why;
  // Has to be in place before the driver starts, because SDL finds the compositor through the
  // environment.
  test::ScopedWaylandEnv env(desk->wayland_display(), desk->runtime_dir());
  Started s("wayland");
  ASSERT_TRUE(s.initialized);
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "wayland");
  ASSERT_TRUE(s.driver.OpenWindow(Desc()).has_value());

  Result<NativeWindow> native = s.driver.GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->kind, NativeWindowKind::Wayland);
  EXPECT_EQ(native->sdl_window, s.Window());
  EXPECT_EQ(native->reserved, nullptr);
  ASSERT_NE(native->window, 0u);
  ASSERT_NE(native->display, nullptr);
  // Both are live protocol objects of SDL's connection, as libwayland knows them.
  auto* surface = reinterpret_cast<wl_proxy*>(native->window);
  EXPECT_STREQ(wl_proxy_get_class(surface), "wl_surface");
  EXPECT_STREQ(wl_proxy_get_class(reinterpret_cast<wl_proxy*>(native->display)), "wl_display");
  // Object id 1 is the display itself, so a surface has a higher one.
  EXPECT_GT(wl_proxy_get_id(surface), 1u);
  EXPECT_GE(wl_display_get_fd(static_cast<wl_display*>(native->display)), 0);
}

}  // namespace
}  // namespace kiv::ui::sdl3
