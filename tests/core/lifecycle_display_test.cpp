// The driver's lifecycle on a real X server: SDL picks x11 by itself.
#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "ui/sdl3/driver.h"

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
  EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEO_DRIVER), nullptr) << "an empty setting sets no hint";
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
  EXPECT_EQ(logs.Count(log::Level::Info, "SDL video driver: x11"), 1u);
  EXPECT_TRUE(driver.HasDisplay());
  EXPECT_TRUE(driver.Wake());
  driver.Shutdown();
  EXPECT_FALSE(driver.HasDisplay());
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

}  // namespace
}  // namespace kiv::ui::sdl3
