// A host that gave libwayland-client a log handler of its own keeps it: the driver routes the
// library's messages into its log only when it loads the library itself. A binary of its own,
// since the route is made once per process.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_environment.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

using LogFunc = void (*)(const char* format, va_list args);
using SetLogHandler = void (*)(LogFunc handler);

std::mutex g_lock;
std::vector<std::string> g_host_lines;

void HostHandler(const char* format, va_list args) {
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  const std::lock_guard hold(g_lock);
  g_host_lines.emplace_back(buffer);
}

TEST(WaylandClientLog, AHandlerTheHostSetBeforeInitializeIsKept) {
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* set = reinterpret_cast<SetLogHandler>(dlsym(library, "wl_log_set_handler_client"));  // NOLINT: symbol address
  ASSERT_NE(set, nullptr);
  set(&HostHandler);

  // No Wayland session: SDL's Wayland probe makes libwayland-client complain.
  test::ScopedEnv env({{"XDG_RUNTIME_DIR", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"WAYLAND_SOCKET", std::nullopt},
                       {"DISPLAY", std::nullopt},
                       {"SDL_VIDEO_DRIVER", std::nullopt}});
  test::LogCapture logs;
  test::TestHost host(test::TestHost::VideoDriver("wayland"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  EXPECT_FALSE(driver.HasDisplay());
  driver.Shutdown();

  {
    const std::lock_guard hold(g_lock);
    ASSERT_FALSE(g_host_lines.empty()) << "the host's handler heard nothing";
    EXPECT_NE(g_host_lines.front().find("XDG_RUNTIME_DIR"), std::string::npos) << g_host_lines.front();
  }
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.text.find("Wayland client library"), std::string::npos) << "taken from the host: " << line.text;
  }
  dlclose(library);
}

}  // namespace
}  // namespace kiv::ui::sdl3
