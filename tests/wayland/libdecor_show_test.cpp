// Showing a window through libdecor on a compositor that draws no decorations (GNOME's mutter),
// with no libdecor plugin installed, as Debian installs libdecor without its recommends: every
// OpenWindow returns. SDL 3.4 waits for the first configure in libdecor's dispatch with no
// time-out, while a cursor thread of its own may already have read that configure.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/compositors.h"
#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sanitizer_hooks.h"
#include "tests/support/started_driver.h"
#include "ui/sdl3/driver.h"

// Nothing of libdecor's plugins is loaded here; SDL's own leaks as in the other Wayland binaries.
const char* const kiv::test::kKnownSdlLeaks = "";

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;

// How many shows: without the driver's wake-up, about 1 show in 400 never returned on SDL 3.4
// (here 1 in 212 once), so 1,200 shows meet it about 19 times in 20. SDL 3.2 waits another way;
// there a few shows check only that the wake-up is harmless.
int Shows() {
  if (const char* n = std::getenv("KIV_LIBDECOR_SHOWS"); n != nullptr) return std::atoi(n);
  return SDL_GetVersion() >= SDL_VERSIONNUM(3, 4, 0) ? 1200 : 100;
}

TEST(LibdecorWithoutPlugin, EveryShowOnMutterReturns) {
  std::string why;
  test::CompositorOptions options;
  options.kind = test::Compositor::Mutter;
  auto desktop = test::CompositorDesktop::Start(options, &why);
  ASSERT_TRUE(desktop) << why;
  auto no_plugins = test::TempDir::Create("kiv-no-libdecor-plugins", &why);
  ASSERT_TRUE(no_plugins) << why;
  test::ScopedEnv env(test::EnvChanges{{"WAYLAND_DISPLAY", desktop->wayland_display()},
                                       {"XDG_RUNTIME_DIR", desktop->runtime_dir()},
                                       {"DISPLAY", std::nullopt},
                                       {"SDL_VIDEO_DRIVER", std::nullopt},
                                       {"LIBDECOR_PLUGIN_DIR", no_plugins->path()},
                                       {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  test::TestHost host(test::TestHost::VideoDriver("wayland"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "wayland");

  // A show that never returns is reported from a watchdog, which then ends the process: the
  // stuck thread cannot be given back.
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock hold(lock);
    int seen = -1;
    while (!finished) {
      if (!changed.wait_for(hold, 10s, [&] { return finished || done != seen; })) {
        ADD_FAILURE() << "OpenWindow " << done + 1 << " has not returned after 10 s";
        std::fflush(nullptr);
        std::_Exit(1);
      }
      seen = done;
    }
  });
  test::RecordingSink sink;
  const int shows = Shows();
  for (int i = 0; i < shows; ++i) {
    WindowDesc desc = test::TestWindow("kiv libdecor test");
    ASSERT_TRUE(driver.OpenWindow(desc).has_value()) << i;
    driver.PumpEvents(sink, 0);
    driver.CloseWindow();
    {
      const std::lock_guard hold(lock);
      ++done;
    }
    changed.notify_all();
  }
  {
    const std::lock_guard hold(lock);
    finished = true;
  }
  changed.notify_all();
  watchdog.join();
  driver.Shutdown();
}

}  // namespace
}  // namespace kiv::ui::sdl3
