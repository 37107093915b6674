// The operations that other threads may call, each while the UI thread pumps: Wake from many
// threads, message boxes and file dialogs from several at once (their answers come from
// another thread, as a portal's or zenity's do), and the video_driver setting parsed, applied
// and read from several threads while the driver starts and stops. Short enough to run under
// ThreadSanitizer, which is what these are for (./x test runs them so).
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

#include "tests/dialogs/dialogs_support.h"
#include "tests/events/events_support.h"
#include "tests/support/process.h"
#include "tests/support/x_tools.h"
#include "tests/soak/soak_support.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using namespace events_test;
using soak_test::CountingSink;
namespace seam = test::seam;

// Runs `work` on `n` threads while this (the UI) thread pumps; joins them all.
void WhilePumping(SDL3UIDriver& driver, IUIEventSink& sink, int n, const std::function<void(int)>& work) {
  std::atomic<int> running{n};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      work(t);
      SDL_CleanupTLS();  // SDL frees a thread's error text itself only for threads it made
      running.fetch_sub(1);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (running.load() > 0 && std::chrono::steady_clock::now() < deadline) driver.PumpEvents(sink, 5);
  for (std::thread& t : threads) t.join();
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(started_.opened);
    PumpFor(started_.driver, sink_, 20ms);
    sink_ = CountingSink();
  }
  Started started_{"dummy", true};
  CountingSink sink_;
};

TEST_F(Threads, WakeFromManyThreadsWhileTheUiThreadPumps) {
  soak_test::WakeCounter counter(started_.State().wake_event_type);
  std::atomic<uint64_t> delivered{0};
  WhilePumping(started_.driver, sink_, 8, [&](int) {
    for (int i = 0; i < 2000; ++i) delivered.fetch_add(started_.driver.Wake() ? 1 : 0);
  });
  const bool all = PumpUntil(started_.driver, sink_, [&] { return counter.seen() >= delivered.load(); });
  EXPECT_TRUE(all) << counter.seen() << " of " << delivered.load();
  EXPECT_EQ(sink_.events + sink_.inputs, 0u);
}

TEST_F(Threads, MessageBoxesFromSeveralThreadsAtOnce) {
  // Each box is answered at the SDL boundary with the index of the thread's last button; the
  // video subsystem each call holds is SDL's own.
  auto box =
      seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox", [](const SDL_MessageBoxData* d, int* id) {
        std::this_thread::sleep_for(1ms);
        *id = d->buttons[d->numbuttons - 1].buttonID;
        return true;
      });
  std::atomic<int> right{0};
  WhilePumping(started_.driver, sink_, 6, [&](int t) {
    const std::vector<std::string> buttons(static_cast<std::size_t>(t % 3 + 2), "b");
    for (int i = 0; i < 20; ++i) {
      const Result<int32_t> r = started_.driver.ShowMessageBox(MessageBoxKind::Warning, "title", "text", buttons);
      if (r.has_value() && r.value() == static_cast<int32_t>(buttons.size()) - 1) right.fetch_add(1);
    }
  });
  EXPECT_EQ(right.load(), 6 * 20);
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << "the driver's own reference is untouched";
}

TEST_F(Threads, VideoStaysUpUnderThousandsOfBoxesAndDialogsFromSeveralThreads) {
  // Both at their fastest, so the starts and stops of SDL's counted video subsystem meet as
  // often as they can: SDL's box answered at the seam, and a file dialog with no back end,
  // which SDL answers at once, on the calling thread, with its own text.
  auto box = seam::Override<decltype(SDL_ShowMessageBox)>("SDL_ShowMessageBox", [](const SDL_MessageBoxData*, int* id) {
    *id = 1;
    return true;
  });
  SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
  FileDialogRequest request;
  // The first dialog, here, lets SDL set up its hint watch before the threads come.
  const auto first = started_.driver.ShowFileDialog(request);
  ASSERT_FALSE(first.has_value());
  const std::string no_back_end = first.error().message;
  ASSERT_NE(no_back_end.find("File dialog driver unsupported"), std::string::npos) << no_back_end;

  constexpr int kThreads = 6;
  constexpr int kCalls = 3000;
  std::atomic<int> running{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      const std::vector<std::string> buttons{"yes", "no"};
      for (int i = 0; i < kCalls; ++i) {
        if (i % 4 == 3) {
          const auto r = started_.driver.ShowFileDialog(request);
          if (r.has_value() || r.error().message != no_back_end) wrong.fetch_add(1);
        } else {
          const Result<int32_t> r = started_.driver.ShowMessageBox(MessageBoxKind::Info, "title", "text", buttons);
          if (!r.has_value() || r.value() != 1) wrong.fetch_add(1);
        }
      }
      SDL_CleanupTLS();  // the host's, as its thread ends
      running.fetch_sub(1);
    });
  }
  // The UI thread runs its driver meanwhile; its video must never go from under it.
  int lost = 0;
  while (running.load() > 0) {
    started_.driver.PumpEvents(sink_, 0);
    if (SDL_GetCurrentVideoDriver() == nullptr || SDL_GetWindowFromID(started_.State().window_id) == nullptr) ++lost;
  }
  for (std::thread& t : threads) t.join();
  SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(lost, 0) << "video was stopped under the running driver";
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
  started_.driver.Shutdown();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "every start was stopped again";
}

TEST_F(Threads, FileDialogsFromSeveralThreadsAnsweredFromAnotherThread) {
  // Like SDL's portal and zenity back ends: the answer comes later, on a thread of SDL's.
  std::vector<std::thread> answerers;
  std::mutex lock;
  auto dialog = seam::Override<decltype(SDL_ShowFileDialogWithProperties)>(
      "SDL_ShowFileDialogWithProperties",
      [&](SDL_FileDialogType, SDL_DialogFileCallback callback, void* userdata, SDL_PropertiesID props) {
        const std::string title = SDL_GetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, "");
        std::lock_guard hold(lock);
        answerers.emplace_back([callback, userdata, title] {
          std::this_thread::sleep_for(2ms);
          const std::string a = "/tmp/" + title + "/a";
          const std::string b = "/tmp/" + title + "/b";
          const char* const list[] = {a.c_str(), b.c_str(), nullptr};
          callback(userdata, list, 0);
        });
      });
  std::atomic<int> right{0};
  WhilePumping(started_.driver, sink_, 4, [&](int t) {
    for (int i = 0; i < 10; ++i) {
      FileDialogRequest request;
      request.mode = FileDialogMode::OpenFiles;
      request.title = "t" + std::to_string(t) + "-" + std::to_string(i);
      const auto r = started_.driver.ShowFileDialog(request);
      const std::vector<std::filesystem::path> expected{"/tmp/" + request.title + "/a", "/tmp/" + request.title + "/b"};
      if (r.has_value() && r.value() == expected) right.fetch_add(1);
    }
  });
  // One from the UI thread too, whose window is the parent.
  FileDialogRequest mine;
  mine.title = "ui";
  const auto r = started_.driver.ShowFileDialog(mine);
  EXPECT_TRUE(r.has_value() && r.value().size() == 2);
  for (std::thread& t : answerers) t.join();
  EXPECT_EQ(right.load(), 4 * 10);
}

TEST_F(Threads, AWorkersDialogLeavesPumpingToTheRunningUiThreadAndPumpsWithoutADriver) {
  // Answered 150 ms later on a thread of its own, as zenity's is: long enough for several passes
  // of the wait, and for a wait that sees nobody pump (50 ms) to pump itself.
  std::vector<std::thread> answerers;
  std::mutex lock;
  auto dialog = seam::Override<decltype(SDL_ShowFileDialogWithProperties)>(
      "SDL_ShowFileDialogWithProperties",
      [&](SDL_FileDialogType, SDL_DialogFileCallback callback, void* userdata, SDL_PropertiesID) {
        std::lock_guard hold(lock);
        answerers.emplace_back([callback, userdata] {
          std::this_thread::sleep_for(150ms);
          const char* const list[] = {"/tmp/chosen", nullptr};
          callback(userdata, list, 0);
        });
      });
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> worker_pumps{0};
  std::atomic<int> ui_pumps{0};
  auto pump = seam::Override<decltype(SDL_PumpEvents)>("SDL_PumpEvents", [&] {
    (std::this_thread::get_id() == ui ? ui_pumps : worker_pumps).fetch_add(1);
    __real_SDL_PumpEvents();
  });
  std::atomic<int> right{0};
  const auto ask = [&](int) {
    const auto r = started_.driver.ShowFileDialog(FileDialogRequest{});
    if (r.has_value() && r.value() == std::vector<std::filesystem::path>{"/tmp/chosen"}) right.fetch_add(1);
  };
  WhilePumping(started_.driver, sink_, 3, ask);
  EXPECT_EQ(right.load(), 3);
  EXPECT_EQ(worker_pumps.load(), 0) << "SDL's pump is the UI thread's while its driver runs";

  // The UI thread's own dialog pumps while it waits: nobody else would.
  ask(0);
  EXPECT_EQ(right.load(), 4);
  EXPECT_GT(ui_pumps.load(), 0);

  // With the driver stopped nobody pumps for the worker: it pumps itself.
  started_.driver.Shutdown();
  std::thread worker([&] {
    ask(0);
    SDL_CleanupTLS();
  });
  worker.join();
  EXPECT_EQ(right.load(), 5);
  EXPECT_GT(worker_pumps.load(), 0);
  for (std::thread& t : answerers) t.join();
}

TEST(ThreadsSetting, VideoDriverSettingDrivenFromSeveralThreadsWhileTheDriverStartsAndStops) {
  test::TestHost host;
  SDL3UIDriver driver;
  Setting<std::string>& setting = driver.VideoDriverSetting();
  std::atomic<uint64_t> notified{0};
  (void)setting.AddObserver([&](const std::string& value) {
    if (value == "dummy" || value == "offscreen") notified.fetch_add(1);
  });
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const char* const names[] = {"dummy", "offscreen"};
      while (!stop.load()) {
        if (!setting.Parse(names[t % 2])) wrong.fetch_add(1);
        setting.Apply();
        const std::string now = setting.Get();
        if (now != "dummy" && now != "offscreen") wrong.fetch_add(1);
        (void)setting.Render();
        setting.NotifyObservers();
        // Let the starting thread run too: under valgrind threads take turns, and four
        // spinning ones would starve it.
        std::this_thread::yield();
      }
    });
  }
  // Wait until every thread has applied once, so each start below sees one of the two names.
  while (notified.load() < 4) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(driver.Initialize(host).has_value());  // not ASSERT: the threads must be joined
    EXPECT_TRUE(driver.State().VideoInitialized());
    driver.Shutdown();
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// SDL shows a box with mouse look off, the cursor shown and the keyboard reset, and afterwards
// raises the window it took the focus from, hides the cursor and turns look back on: all on the
// thread that shows the box. Here that is a worker, while the UI thread pumps, on a real X server
// with mouse look on and a key held down.
TEST(ThreadsOnX11, AWorkersBoxWhileLookIsOnAndAKeyIsHeld) {
  if (RUNNING_ON_VALGRIND != 0) {
    // SDL's forked box ends with this process's heap copied into it, all of which memcheck then
    // reports as that child's leaks. ThreadSanitizer is what this case is for.
    GTEST_SKIP() << "SDL's forked X11 box under memcheck";
  }
  auto server = test::StartDialogServer();
  ASSERT_TRUE(server);
  const std::string display = server->display();
  test::FakeZenity zenity;
  zenity.MakeUnusable();  // SDL's own X11 box, on SDL 3.4 too
  const test::ScopedEnv env(
      test::EnvChanges{{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_SESSION_TYPE", "x11"}});
  test::TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  ASSERT_TRUE(driver.OpenWindow(test::TestWindow("kiv look under a box")).has_value());
  test::RecordingSink sink;
  const auto xid = static_cast<test::Xid>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(driver.State().Window()), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  EXPECT_TRUE(test::XdoActivate(display, xid));
  ASSERT_TRUE(PumpUntil(driver, sink, [&] { return driver.HasFocus(); }));
  driver.SetMouseMode(MouseMode::Look);
  ASSERT_TRUE(driver.State().relative_mouse) << "relative mode on Xvfb";
  const auto key = [&](const char* action) {
    const test::RunResult r = test::Run({"xdotool", action, "a"}, 5s, {{"DISPLAY", display}});
    EXPECT_EQ(r.exit_code, 0) << test::Describe({"xdotool", action, "a"}, r);
  };
  const auto last_a = [&] {
    for (auto it = sink.inputs.rbegin(); it != sink.inputs.rend(); ++it) {
      if ((it->kind == InputEventKind::KeyDown || it->kind == InputEventKind::KeyUp) && it->key_code == 0x41) {
        return std::optional<InputEventKind>(it->kind);
      }
    }
    return std::optional<InputEventKind>();
  };
  key("keydown");
  ASSERT_TRUE(PumpUntil(driver, sink, [&] { return last_a() == InputEventKind::KeyDown; }));

  std::optional<Result<int32_t>> answer;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    const std::vector<std::string> buttons{"Keep", "Discard"};
    answer = driver.ShowMessageBox(MessageBoxKind::Warning, "Box over look", "Over mouse look", buttons);
    done.store(true);
    SDL_CleanupTLS();  // the host's, as its thread ends
  });
  std::thread answerer([&] {
    // SDL forks to draw its X11 box, and the sanitizers' allocators are not fork-safe: a child
    // forked while this thread allocates (looking for the box) can hang. The box is forked within
    // moments of the call; only then does this thread start looking.
    std::this_thread::sleep_for(1s);
    auto box = test::WaitForWindow(display, [](const test::WindowInfo& w) { return w.name == "Box over look" && w.viewable; });
    ASSERT_TRUE(box.has_value());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      test::PressOnWindow(display, box->xid, "Return");
      std::this_thread::sleep_for(300ms);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done.load() && std::chrono::steady_clock::now() < deadline) driver.PumpEvents(sink, 5);
  answerer.join();
  worker.join();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, 0);

  // The host's look is on again once its window has the focus back, and the held key was
  // released for it: it holds no key that SDL has let go.
  EXPECT_TRUE(test::XdoActivate(display, xid));
  ASSERT_TRUE(PumpUntil(driver, sink, [&] { return driver.HasFocus(); }));
  PumpFor(driver, sink, 100ms);
  EXPECT_TRUE(driver.State().relative_mouse);
  EXPECT_TRUE(SDL_GetWindowRelativeMouseMode(driver.State().Window()));
  const bool* keys = SDL_GetKeyboardState(nullptr);
  EXPECT_EQ(last_a() == InputEventKind::KeyDown, keys[SDL_SCANCODE_A]) << "the host's and SDL's key agree";
  key("keyup");
  PumpFor(driver, sink, 100ms);
  EXPECT_NE(last_a(), InputEventKind::KeyDown);
  driver.Shutdown();
}

}  // namespace
}  // namespace kiv::ui::sdl3
