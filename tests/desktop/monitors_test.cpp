// The list of monitors: on three displays at distinct positions (weston with a rootless
// Xwayland), with and without a running driver, on no display at all, and with displays SDL
// cannot read, injected at the SDL boundary.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;
using test::Rect;

Rect Bounds(const MonitorInfo& m) { return {m.x, m.y, m.width, m.height}; }

// What SDL itself says of each display, read while the driver holds the video subsystem.
struct SdlDisplay {
  // Compared with the driver's own record further down, so each field keeps the value SDL gave,
  // unrounded.
  std::string name;
  float refresh_rate = 0;
  float content_scale = 0;
};
// Works only while the video subsystem is up, so a test calls it between Initialize and Shutdown.
// The records keep the order of SDL_GetDisplays, which the driver's list is then held to.
std::vector<SdlDisplay> AskSdl() {
  std::vector<SdlDisplay> out;
  int count = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&count);
  // A failed SDL_GetDisplays returns null; the loop is then skipped and the result is empty.
  for (int i = 0; ids != nullptr && i < count; ++i) {
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(ids[i]);
    // A display without a current mode gets -1 here, while the driver reports 0 for one, so a
    // missing mode cannot pass as a match.
    out.push_back(
        {SDL_GetDisplayName(ids[i]), mode != nullptr ? mode->refresh_rate : -1.0f, SDL_GetDisplayContentScale(ids[i])});
  }
  // The array from SDL_GetDisplays belongs to the caller and has to go back through SDL_free.
  SDL_free(ids);
  return out;
}

// Members are destroyed in reverse order, so env goes before the desktop it points to. A driver
// local to a test body goes before both.
struct ThreeDisplays : ::testing::Test {
  void SetUp() override {
    std::string why;
    desktop = test::ThreeMonitorDesktop::Start(&why);
    ASSERT_NE(desktop, nullptr) << why;
    env = std::make_unique<test::ScopedDisplayEnv>(desktop->x_display());
  }
  // An ASSERT in here returns from this helper alone; the calling test goes on, marked as failed.
  void ExpectTheThree(const std::vector<MonitorInfo>& monitors) {
    const std::vector<Rect> expected = test::ThreeMonitorDesktop::ExpectedBounds();
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(monitors.size(), expected.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      SCOPED_TRACE(i);
      // Indexes count from 1: the monitor at position 0 has index 1, the third has 3.
      EXPECT_EQ(monitors[i].index, static_cast<int32_t>(i + 1));
      EXPECT_EQ(Bounds(monitors[i]), expected[i]);
      EXPECT_FALSE(monitors[i].name.empty());
      EXPECT_GT(monitors[i].content_scale, 0.0f);
    }
  }
  std::unique_ptr<test::ThreeMonitorDesktop> desktop;
  std::unique_ptr<test::ScopedDisplayEnv> env;
};

TEST_F(ThreeDisplays, ListedInSdlsOrderAsTheServerHasThem) {
  test::TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  ASSERT_TRUE(driver.HasDisplay());
  const std::vector<MonitorInfo> monitors = driver.EnumerateMonitors();
  ExpectTheThree(monitors);
  const std::vector<SdlDisplay> sdl = AskSdl();
  ASSERT_EQ(sdl.size(), monitors.size());
  for (std::size_t i = 0; i < sdl.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(monitors[i].name, sdl[i].name);
    // Exact float equality is meant: both numbers come from the same SDL mode, so the driver has
    // to pass it on without rounding.
    EXPECT_EQ(monitors[i].refresh_rate, sdl[i].refresh_rate);
    EXPECT_GT(monitors[i].refresh_rate, 0.0f) << "weston's outputs have a mode";
    EXPECT_EQ(monitors[i].content_scale, sdl[i].content_scale);
  }
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the driver's own reference is untouched";

  // With the window open, the list is the same.
  WindowDesc desc;
  desc.title = "kiv monitors";
  desc.width = 200;
  desc.height = 150;
  ASSERT_TRUE(driver.OpenWindow(desc).has_value());
  ExpectTheThree(driver.EnumerateMonitors());

  // One reference was held before the calls and one is still: a single Shutdown ends video.
  driver.Shutdown();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// With video off before and after each call, three monitors can be listed only if the call starts
// video for itself and stops it again. The second half repeats this on a driver that has been
// initialised and shut down.
TEST_F(ThreeDisplays, ListedBeforeInitializeAndAfterShutdownLeavingVideoStopped) {
  SDL3UIDriver driver;
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  ExpectTheThree(driver.EnumerateMonitors());
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));

  test::TestHost host;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  driver.Shutdown();
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  ExpectTheThree(driver.EnumerateMonitors());
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(Monitors, NoVideoDriverGivesAnEmptyListAndNoLogLine) {
  // The case rests on an environment without an X display, so it stops here if one is set.
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  test::LogCapture log;
  SDL3UIDriver never_started;
  EXPECT_TRUE(never_started.EnumerateMonitors().empty());

  test::TestHost host;
  SDL3UIDriver headless;
  // Initialize succeeds even without video; the lack shows only in VideoInitialized.
  ASSERT_TRUE(headless.Initialize(host).has_value());
  ASSERT_FALSE(headless.State().VideoInitialized());
  // Drops what came before, so that the check below sees just the lines of this one enumeration.
  log.Clear();
  EXPECT_TRUE(headless.EnumerateMonitors().empty());
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// Three displays of one Xvfb, all at 0,0, with what SDL cannot read injected per display.
struct UnreadableDisplays : ::testing::Test {
  // A fatal failure here makes gtest skip the test body, so the tests may rely on a running driver
  // and three ids.
  void SetUp() override {
    test::XServerOptions options;
    options.width = 1024;
    options.height = 768;
    // Adds screens 1 and 2 to the 1024x768 screen 0. As all share the origin, their different
    // sizes are what tells them apart in the checks.
    options.extra_args = {"-screen", "1", "800x600x24", "-screen", "2", "640x480x24"};
    std::string why;
    server = test::XServer::Start(options, &why);
    ASSERT_NE(server, nullptr) << why;
    env = std::make_unique<test::ScopedDisplayEnv>(server->display());
    ASSERT_TRUE(driver.Initialize(host).has_value());
    ASSERT_TRUE(driver.HasDisplay());
    int count = 0;
    SDL_DisplayID* ids = SDL_GetDisplays(&count);
    // With a null array the range is null to null, which assigns nothing; the size check below
    // then fails cleanly.
    ids_.assign(ids, ids + (ids != nullptr ? count : 0));
    SDL_free(ids);
    ASSERT_EQ(ids_.size(), 3u);
  }
  std::unique_ptr<test::XServer> server;
  std::unique_ptr<test::ScopedDisplayEnv> env;
  // Declared before the driver, so it is destroyed after it.
  test::TestHost host;
  SDL3UIDriver driver;
  std::vector<SDL_DisplayID> ids_;
};

// Each failure hits one field of one display. The checks then show that this field falls back to
// its default while the display's other fields keep their real values.
TEST_F(UnreadableDisplays, KeepTheirPlaceWithTheDefaults) {
  const SDL_DisplayID first = ids_[0];
  const SDL_DisplayID middle = ids_[1];
  const SDL_DisplayID last = ids_[2];
  // The returned guards must stay named: an override lasts as long as its guard, and these have to
  // cover the enumeration below.
  auto name = seam::Override<decltype(SDL_GetDisplayName)>(
      "SDL_GetDisplayName", [=](SDL_DisplayID id) { return id == middle ? nullptr : __real_SDL_GetDisplayName(id); });
  auto bounds =
      seam::Override<decltype(SDL_GetDisplayBounds)>("SDL_GetDisplayBounds", [=](SDL_DisplayID id, SDL_Rect* r) {
        if (id != middle) return __real_SDL_GetDisplayBounds(id, r);
        *r = {7, 7, 7, 7};  // what a failing call may leave behind is not taken
        // SDL_SetError returns false, so this line both sets the error text and reports the
        // failure.
        return SDL_SetError("no bounds");
      });
  auto mode = seam::Override<decltype(SDL_GetCurrentDisplayMode)>("SDL_GetCurrentDisplayMode", [=](SDL_DisplayID id) {
    return id == last ? nullptr : __real_SDL_GetCurrentDisplayMode(id);
  });
  auto scale =
      seam::Override<decltype(SDL_GetDisplayContentScale)>("SDL_GetDisplayContentScale", [=](SDL_DisplayID id) {
        // A valid scale other than the default 1, to show that a readable value is taken over.
        if (id == first) return 2.5f;
        // Zero and NaN are separate cases: NaN <= 0 is false, so a check for that alone would let
        // NaN through.
        return id == middle ? 0.0f : std::numeric_limits<float>::quiet_NaN();
      });

  const std::vector<MonitorInfo> monitors = driver.EnumerateMonitors();
  ASSERT_EQ(monitors.size(), 3u);
  // An unreadable display is not dropped, so the one after it still has index 3 and not 2.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(monitors[i].index, static_cast<int32_t>(i + 1));

  EXPECT_FALSE(monitors[0].name.empty());
  EXPECT_EQ(Bounds(monitors[0]), (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(monitors[0].content_scale, 2.5f);

  EXPECT_EQ(monitors[1].name, "");
  // Four zeros, not the four sevens that the failing call wrote into its rectangle.
  EXPECT_EQ(Bounds(monitors[1]), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(monitors[1].content_scale, 1.0f) << "0 reads as the neutral scale";

  EXPECT_FALSE(monitors[2].name.empty());
  EXPECT_EQ(Bounds(monitors[2]), (Rect{0, 0, 640, 480}));
  EXPECT_EQ(monitors[2].refresh_rate, 0.0f) << "no current mode";
  EXPECT_EQ(monitors[2].content_scale, 1.0f) << "NaN reads as the neutral scale";
}

TEST_F(UnreadableDisplays, NegativeScaleAndNoDisplayListAreNeutral) {
  {
    // This override ends with the inner block, before the display list itself is made to fail.
    auto scale = seam::Override<decltype(SDL_GetDisplayContentScale)>("SDL_GetDisplayContentScale",
                                                                      [](SDL_DisplayID) { return -1.5f; });
    for (const MonitorInfo& m : driver.EnumerateMonitors()) EXPECT_EQ(m.content_scale, 1.0f) << m.index;
  }
  auto none = seam::Override<decltype(SDL_GetDisplays)>("SDL_GetDisplays", [](int* count) {
    // SDL lets a caller pass null for the count, so the replacement accepts it too.
    if (count != nullptr) *count = 0;
    SDL_SetError("no displays");
    return static_cast<SDL_DisplayID*>(nullptr);
  });
  EXPECT_TRUE(driver.EnumerateMonitors().empty());
}

// Throws in the middle of an enumeration that holds both SDL's array and a video reference, then
// checks that each was released exactly as on the normal path.
TEST_F(UnreadableDisplays, RunningOutOfMemoryFreesSdlsListAndEndsTheScope) {
  driver.Shutdown();  // so the call's own scope is the only reference
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  // These vectors are declared before the guards whose lambdas refer to them, so they outlive the
  // overrides.
  std::vector<SDL_DisplayID*> handed_out;
  std::vector<void*> freed;
  auto displays = seam::Override<decltype(SDL_GetDisplays)>("SDL_GetDisplays", [&](int* count) {
    handed_out.push_back(__real_SDL_GetDisplays(count));
    return handed_out.back();
  });
  // Records each pointer passed to SDL_free, whatever it belongs to; the check below picks out the
  // display array.
  auto free = seam::Override<decltype(SDL_free)>("SDL_free", [&](void* p) {
    freed.push_back(p);
    __real_SDL_free(p);
  });
  // The allocator gives up while the second record is being made.
  int names = 0;
  auto name = seam::Override<decltype(SDL_GetDisplayName)>("SDL_GetDisplayName", [&](SDL_DisplayID id) {
    // The first display gets its real name, the second call throws.
    if (++names == 2) throw std::bad_alloc();
    return __real_SDL_GetDisplayName(id);
  });
  // The first record was already complete, yet no partial list is returned.
  EXPECT_TRUE(driver.EnumerateMonitors().empty());
  EXPECT_EQ(names, 2);
  ASSERT_EQ(handed_out.size(), 1u);
  ASSERT_NE(handed_out[0], nullptr);
  // Zero would mean a leaked array, two a double free.
  EXPECT_EQ(std::count(freed.begin(), freed.end(), handed_out[0]), 1);
  // Since the driver was shut down first, video still running here would mean the exception
  // skipped the release of the call's own reference.
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

}  // namespace
}  // namespace kiv::ui::sdl3
