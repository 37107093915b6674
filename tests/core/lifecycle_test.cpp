// The driver's lifecycle against the real SDL: Initialize, headless, Shutdown, VideoScope.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"
#include "ui/sdl3/video_scope.h"

namespace kiv::ui::sdl3 {
namespace {

using kiv::test::LogCapture;
using kiv::test::TestHost;
using log::Level;

// Starts and stops the driver against the real SDL and checks what each path leaves behind: the
// video subsystem, hints, log lines, driver state and the host's registry. Initialize may end with
// video running, headless, or with an error, and Shutdown must undo just what was done. The later
// tests cover VideoScope, which borrows the driver's video or holds a reference of its own. SDL's
// hints and subsystems belong to the whole process, so tests set or reset the hints they depend
// on.
TEST(Lifecycle, DummyDriverRunsWithoutDisplay) {
  LogCapture logs;
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  EXPECT_EQ(logs.Count(Level::Info, "SDL video driver: dummy"), 1u);
  EXPECT_FALSE(driver.HasDisplay());
  EXPECT_TRUE(driver.State().VideoInitialized());
  EXPECT_NE(driver.State().wake_event_type, 0u);
  EXPECT_TRUE(driver.Wake());
  EXPECT_EQ(driver.Name().view(), "sdl3");
}

// A video driver that cannot start is no failure of Initialize: it succeeds with a warning that
// carries SDL's own text. Without video no wake event type is registered, so Wake returns false.
TEST(Lifecycle, UnknownVideoDriverRunsHeadless) {
  LogCapture logs;
  TestHost host(TestHost::VideoDriver("nonsense"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  EXPECT_EQ(logs.Count(Level::Warning, "no video driver, running headless: nonsense not available"), 1u);
  EXPECT_FALSE(driver.HasDisplay());
  EXPECT_FALSE(driver.State().VideoInitialized());
  EXPECT_EQ(driver.State().wake_event_type, 0u);
  EXPECT_FALSE(driver.Wake());
  driver.Shutdown();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// SDL_VIDEO_DRIVER in the environment wins over the setting, as with any SDL program, and the
// log says which driver was asked for, by whom, and which one SDL started.
TEST(Lifecycle, TheLogSaysWhichVideoDriverWasAskedForAndWhichWasUsed) {
  struct Case {
    const char* name;
    std::optional<std::string> environment;  // SDL_VIDEO_DRIVER
    std::string setting;                     // ui.sdl.video_driver
    std::vector<std::string> info;           // the Info lines of Initialize, in order
  };
  // The log names the environment only where it changes the outcome. When both sources say
  // "dummy", the line credits the setting, as if the variable were not there.
  const Case cases[] = {
      {"setting only",
       std::nullopt,
       "offscreen",
       {"video driver asked for: offscreen (ui.sdl.video_driver)", "SDL video driver: offscreen"}},
      {"environment only",
       "offscreen",
       "",
       {"video driver asked for: offscreen (SDL_VIDEO_DRIVER)", "SDL video driver: offscreen"}},
      {"environment wins",
       "dummy",
       "offscreen",
       {"video driver asked for: dummy (SDL_VIDEO_DRIVER, which wins over ui.sdl.video_driver = offscreen)",
        "SDL video driver: dummy"}},
      {"both the same",
       "dummy",
       "dummy",
       {"video driver asked for: dummy (ui.sdl.video_driver)", "SDL video driver: dummy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);  // no pin left by an earlier start in this process
    test::ScopedEnv env({{"SDL_VIDEO_DRIVER", c.environment}});
    LogCapture logs;
    // An empty setting is passed as no configuration at all, so the setting keeps its default.
    TestHost host(c.setting.empty() ? host::Configuration{} : TestHost::VideoDriver(c.setting));
    SDL3UIDriver driver;
    ASSERT_TRUE(driver.Initialize(host).has_value());
    EXPECT_EQ(logs.Texts(Level::Info), c.info);
    driver.Shutdown();
  }
  // The last case pinned its driver in the hint; cleared here so that later tests do not start
  // with it.
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

TEST(Lifecycle, RefusedRegistrationIsHandedBackUnchangedAndTouchesNoSdl) {
  // An earlier driver in this process set it, and SDL keeps hints across its start and stop.
  SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  TestHost host;
  // The registry will refuse the group with this error, and Initialize must return its code,
  // message and detail untouched.
  host.registry.refuse = Error{ErrorCode::InvalidArgument, "no room for ui.sdl", 42};
  {
    // The driver lives in an inner block so that its destructor has run before the last check: no
    // unregister call right after the refusal, one after destruction.
    SDL3UIDriver driver;
    test::seam::Recorder sdl;
    Result<void> r = driver.Initialize(host);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(r.error().message, "no room for ui.sdl");
    EXPECT_EQ(r.error().detail, 42);
    EXPECT_EQ(sdl.Total(), 0u) << "no hint, no SDL start";
    EXPECT_EQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
    EXPECT_EQ(host.registry.unregister_calls, 0);
  }
  EXPECT_EQ(host.registry.unregister_calls, 1) << "destruction unregisters the group once";
}

TEST(Lifecycle, ShutdownOfNeverInitialisedDriverCallsNothing) {
  TestHost host;
  SDL3UIDriver driver;
  test::seam::Recorder sdl;
  // With no Initialize before it, Shutdown has no host to speak to and no video to stop, and a
  // repeat changes nothing.
  driver.Shutdown();
  driver.Shutdown();
  EXPECT_EQ(sdl.Total(), 0u);
  EXPECT_EQ(host.registry_calls, 0);
}

TEST(Lifecycle, SecondShutdownCallsNothing) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  driver.Shutdown();
  EXPECT_EQ(host.registry.unregister_calls, 1);
  // Taken after the first Shutdown, which does use the registry; the second must leave the total
  // where it is.
  const int registry_calls = host.registry_calls;
  test::seam::Recorder sdl;
  driver.Shutdown();
  EXPECT_EQ(sdl.Total(), 0u);
  EXPECT_EQ(host.registry_calls, registry_calls);
  EXPECT_EQ(host.registry.unregister_calls, 1);
}

TEST(Lifecycle, NoEventTypeLeftStopsTheDriver) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  // SDL_RegisterEvents returns 0 when no event types are left. The error text set here must turn
  // up in the message Initialize returns.
  auto refuse = test::seam::Override<decltype(SDL_RegisterEvents)>("SDL_RegisterEvents", [](int) -> Uint32 {
    SDL_SetError("out of event types");
    return 0;
  });
  Result<void> r = driver.Initialize(host);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(r.error().message, "SDL_RegisterEvents failed: out of event types");
  EXPECT_EQ(r.error().detail, 0);
  // The failure comes after video has started and the group is registered, so Initialize has to
  // undo both and drop the host pointer before it returns.
  EXPECT_FALSE(driver.State().VideoInitialized());
  EXPECT_EQ(driver.State().host, nullptr);
  EXPECT_EQ(host.registry.unregister_calls, 1);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// SDL counts references to a subsystem, so the end of the scope gives back only its own and the
// driver's keeps video running until Shutdown.
TEST(Lifecycle, VideoScopeOnRunningDriverLeavesVideoRunning) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  {
    VideoScope scope;
    EXPECT_TRUE(scope.initialized);
    EXPECT_TRUE(scope.error.empty());
  }
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
  driver.Shutdown();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(Lifecycle, EveryScopeOfItsOwnPinsTheVideoDriverItStarted) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  // Each time, also after whoever shares the process reset the hint in between.
  for (int round = 0; round < 2; ++round) {
    // Video is still running on "dummy" at this point, so the scope has to pin the driver in use,
    // not pick a new one.
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    {
      const VideoScope scope;
      ASSERT_TRUE(scope.initialized);
    }
    // Checked after the scope has ended: the pin outlasts it.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_DRIVER), "dummy") << "round " << round;
  }
  driver.Shutdown();
}

TEST(Lifecycle, VideoScopeOnTheUiThreadOfARunningDriverTakesNoSecondReference) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  // Starts recording after Initialize, so the driver's own video start is not in the counts.
  test::seam::Recorder calls;
  {
    // Given the state of a running driver on the thread that initialised it, the scope borrows
    // that video: no SDL start, and no stop at its end.
    const VideoScope scope(driver.State());
    EXPECT_TRUE(scope.initialized);
  }
  EXPECT_EQ(calls.Count("SDL_InitSubSystem"), 0u);
  EXPECT_EQ(calls.Count("SDL_QuitSubSystem"), 0u);
  // Another thread counts up and down again: the driver's Shutdown may come while it runs.
  std::thread([&] {
    const VideoScope scope(driver.State());
    EXPECT_TRUE(scope.initialized);
    // Frees what SDL keeps for this thread before the thread ends.
    SDL_CleanupTLS();
  }).join();
  EXPECT_EQ(calls.Count("SDL_InitSubSystem"), 1u);
  EXPECT_EQ(calls.Count("SDL_QuitSubSystem"), 1u);
  driver.Shutdown();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  // Stopped, the driver has nothing to lend: the scope starts video for itself.
  calls.Clear();
  // Set again after Shutdown so that the scope starts "dummy" whatever display the machine has.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  {
    const VideoScope scope(driver.State());
    EXPECT_TRUE(scope.initialized);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
  }
  EXPECT_EQ(calls.Count("SDL_InitSubSystem"), 1u);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(Lifecycle, BeforeInitializeSdlMemoryOfAnotherThreadIsFreedAsItEnds) {
  // SDL's memory of a thread holds the host's own values too (SDL_SetTLS, a current GL
  // context): a box or a dialog never frees it during the thread's life; on a thread other than
  // the UI thread to be (the one that loaded the module) it is freed as that thread ends.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  // Replaces the real box, which would wait for a user: it reports button 0 as pressed and returns
  // at once.
  auto box =
      test::seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox", [](const SDL_MessageBoxData*, int* id) {
        *id = 0;
        return true;
      });
  SDL3UIDriver driver;
  const std::vector<std::string> buttons{"a", "b"};
  test::seam::Recorder calls;
  // SDL keeps error text per thread, so this gives the calling thread SDL memory of the host's own
  // before the first box is shown.
  SDL_SetError("the host's own text");
  ASSERT_TRUE(driver.ShowMessageBox(MessageBoxKind::Info, "t", "m", buttons).has_value());
  EXPECT_EQ(calls.Count("SDL_CleanupTLS"), 0u);
  FileDialogRequest request;
  // Makes the dialog fail instead of opening, which shows that the error path leaves the thread's
  // SDL memory alone too.
  SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
  EXPECT_FALSE(driver.ShowFileDialog(request).has_value());
  EXPECT_EQ(calls.Count("SDL_CleanupTLS"), 0u);
  std::thread([&] {
    EXPECT_TRUE(driver.ShowMessageBox(MessageBoxKind::Info, "t", "m", buttons).has_value());
    // Still 0 inside the worker, after its box has returned; the count of 1 below, read after the
    // join, therefore belongs to the thread's end.
    EXPECT_EQ(calls.Count("SDL_CleanupTLS"), 0u);
  }).join();
  EXPECT_EQ(calls.Count("SDL_CleanupTLS"), 1u) << "the worker's, as it ended";
  SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(Lifecycle, VideoScopeOnHeadlessDriverStopsWhatItStarted) {
  TestHost host(TestHost::VideoDriver("nonsense"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");  // something the scope can start
  {
    VideoScope scope;
    EXPECT_TRUE(scope.initialized);
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
  }
  // The headless driver holds no video reference, so the scope's was the only one and its end
  // stops video, though the driver is still alive.
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

TEST(Lifecycle, VideoScopeThatCannotStartKeepsSdlText) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "nonsense");
  VideoScope scope;
  EXPECT_FALSE(scope.initialized);
  // The scope holds SDL's reason as its own text, the same wording the headless warning ends with.
  EXPECT_EQ(scope.error, "nonsense not available");
}

TEST(Lifecycle, QuitRequestSurvivesShutdown) {
  TestHost host(TestHost::VideoDriver("dummy"));
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  // Set by hand between start and stop: a Shutdown that reset the whole state would lose a quit
  // request that nobody has read yet.
  driver.State().quit_requested = true;
  driver.Shutdown();
  EXPECT_TRUE(driver.State().quit_requested);
}

}  // namespace
}  // namespace kiv::ui::sdl3
