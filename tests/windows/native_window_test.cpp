// GetNativeWindow on SDL's Windows video driver: the HWND of the window SDL made.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

// Drives the real driver through initialize, open, query and close, and checks the native handle
// against what SDL and Windows themselves report for that window. The driver reads the same window
// state as SDL, while the Win32 calls show that the handle belongs to this thread and process.
TEST(WindowsNativeWindow, GivesTheHwndOfTheWindowSdlMade) {
  test::TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host));
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "windows");
  WindowDesc desc;
  desc.title = "kiv native window";
  desc.width = 320;
  desc.height = 200;
  ASSERT_TRUE(driver.OpenWindow(desc));

  const Result<NativeWindow> native = driver.GetNativeWindow();
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native.value().kind, NativeWindowKind::Win32);
  EXPECT_EQ(native.value().display, nullptr);
  EXPECT_EQ(native.value().reserved, nullptr);
  EXPECT_EQ(native.value().sdl_window, driver.State().Window());

  const auto hwnd = reinterpret_cast<HWND>(native.value().window);  // NOLINT: a handle
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(hwnd, SDL_GetPointerProperty(SDL_GetWindowProperties(driver.State().Window()),
                                         SDL_PROP_WINDOW_WIN32_HWND_POINTER, nullptr));
  DWORD process = 0;
  // The return value is the thread id, and the same call fills `process`, so the process check has
  // to follow it.
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"kiv native window");

  // `hwnd` is a local copy, so it can still be tested once the window is gone.
  driver.CloseWindow();
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
}  // namespace kiv::ui::sdl3
