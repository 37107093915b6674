// Long runs on SDL's dummy video driver: a million events through the pump, a thousand
// windows opened and closed, and eight threads waking the pump a hundred thousand times each.
// Each ends where it started: the module's live bytes, SDL's windows and allocations, and
// every successful Wake seen by the pump and by no listener.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "tests/events/events_support.h"
#include "tests/soak/sdl_allocations.h"
#include "tests/soak/soak_support.h"
#include "tests/support/sdl_windows.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using namespace events_test;
using soak_test::CountingSink;

// Before SDL's first allocation, so that every block SDL holds is counted.
const bool g_sdl_counted = test::sdl_allocations::Install();

int64_t LiveBytes() { return memory::GetCounters().live_bytes; }

// One batch of every kind of event the dispatcher handles, for this window or another, and how
// many listener calls it makes. SDL keeps the pointers of pushed text and drops: static texts.
struct Batch {
  std::vector<SDL_Event> events;
  uint64_t inputs = 0;
  uint64_t ui_events = 0;
};

Batch MakeBatch(uint32_t window) {
  Batch b;
  const uint32_t other = window + 1000;
  auto add = [&](SDL_Event e, uint64_t inputs, uint64_t ui) {
    b.events.push_back(e);
    b.inputs += inputs;
    b.ui_events += ui;
  };
  add(Key(SDL_EVENT_KEY_DOWN, window, SDL_SCANCODE_A, SDL_KMOD_LSHIFT), 1, 0);
  add(Key(SDL_EVENT_KEY_UP, window, SDL_SCANCODE_A), 1, 0);
  add(Key(SDL_EVENT_KEY_DOWN, other, SDL_SCANCODE_B), 0, 0);
  add(Text(window, "h\xc3\xa9\xf0\x9f\x98\x80"), 3, 0);
  add(Motion(window, 10.5f, 20.25f, 1.5f, -1.0f), 1, 0);
  add(Button(SDL_EVENT_MOUSE_BUTTON_DOWN, window, SDL_BUTTON_LEFT, 3, 4), 1, 0);
  add(Button(SDL_EVENT_MOUSE_BUTTON_UP, window, SDL_BUTTON_RIGHT, 3, 4), 1, 0);
  add(Wheel(window, 0.5f, -1.0f, 7, 8), 1, 0);
  add(WindowEvent(SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, window), 0, 1);
  add(WindowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED, window), 0, 1);
  add(Drop(SDL_EVENT_DROP_FILE, window, "/tmp/soak/dropped \xc3\xa9.txt"), 0, 1);
  add(Blank(SDL_EVENT_USER + 7), 0, 0);
  return b;
}

TEST(Soak, MillionEventsThroughThePumpKeepLiveBytesFlat) {
  ASSERT_TRUE(g_sdl_counted) << SDL_GetError();
  Started started("dummy", true);
  ASSERT_TRUE(started.opened);
  CountingSink sink;
  PumpFor(started.driver, sink, 30ms);
  const Batch batch = MakeBatch(started.WindowId());
  // Pushes `rounds` batches between pumps (SDL's queue holds 65535) and drains after each.
  auto run = [&](uint64_t rounds) {
    for (uint64_t r = 0; r < rounds; ++r) {
      for (int repeat = 0; repeat < 64; ++repeat) {
        for (const SDL_Event& e : batch.events) ASSERT_TRUE(Push(e));
      }
      started.driver.PumpEvents(sink, 0);
    }
  };
  run(2);  // whatever is made once, on first use, is made here
  const int64_t before = LiveBytes();
  const int64_t sdl_before = test::sdl_allocations::Live();
  sink = CountingSink();
  const uint64_t per_round = 64 * batch.events.size();
  const uint64_t rounds = (1'000'000 + per_round - 1) / per_round;
  run(rounds);
  EXPECT_EQ(sink.inputs, rounds * 64 * batch.inputs) << "every record arrived";
  EXPECT_EQ(sink.events, rounds * 64 * batch.ui_events);
  EXPECT_EQ(LiveBytes(), before) << "after " << rounds * per_round << " events";
  EXPECT_EQ(test::sdl_allocations::Live(), sdl_before) << "SDL holds as many blocks as before";
  RecordProperty("events", std::to_string(rounds * per_round));
}

TEST(Soak, ThousandWindowsOpenedAndClosedLeaveNothingBehind) {
  ASSERT_TRUE(g_sdl_counted) << SDL_GetError();
  Started started("dummy", false);
  ASSERT_TRUE(started.initialized);
  CountingSink sink;
  WindowDesc desc;
  desc.title = "soak";
  desc.width = 160;
  desc.height = 120;
  uint32_t last_id = 0;
  auto cycle = [&] {
    ASSERT_TRUE(started.driver.OpenWindow(desc).has_value());
    last_id = started.WindowId();
    started.driver.SetCursor(true, CursorShape::Hand);
    started.driver.SetMouseMode(MouseMode::Look);
    started.driver.SetTextInput(true);
    started.driver.PumpEvents(sink, 0);
    started.driver.CloseWindow();
    started.driver.PumpEvents(sink, 0);
  };
  cycle();
  const int64_t before = LiveBytes();
  const int windows_before = test::SdlWindowCount();
  const int64_t sdl_before = test::sdl_allocations::Live();
  const uint32_t first_id = last_id;
  for (int i = 0; i < 1000; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(last_id - first_id, 1000u) << "SDL numbers windows in order: each cycle made a new one";
  EXPECT_EQ(test::SdlWindowCount(), windows_before);
  EXPECT_EQ(windows_before, 0);
  EXPECT_EQ(LiveBytes(), before);
  EXPECT_EQ(test::sdl_allocations::Live(), sdl_before) << "SDL holds as many blocks as before";
}

TEST(Soak, EightThreadsWakeTheRunningPumpAndNoWakeIsLost) {
  Started started("dummy", true);
  ASSERT_TRUE(started.opened);
  CountingSink sink;
  PumpFor(started.driver, sink, 30ms);
  sink = CountingSink();
  soak_test::WakeCounter counter(started.State().wake_event_type);

  constexpr int kThreads = 8;
  constexpr int kWakes = 100'000;
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kWakes; ++i) (started.driver.Wake() ? delivered : refused).fetch_add(1);
      // A refused push leaves SDL's error text in this thread's storage, which SDL frees only
      // for threads it made itself.
      SDL_CleanupTLS();
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) started.driver.PumpEvents(sink, 10);
  for (std::thread& t : threads) t.join();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (counter.seen() < delivered.load() && std::chrono::steady_clock::now() < deadline) {
    started.driver.PumpEvents(sink, 10);
  }
  started.driver.PumpEvents(sink, 0);
  EXPECT_EQ(delivered.load() + refused.load(), uint64_t{kThreads} * kWakes);
  EXPECT_EQ(counter.seen(), delivered.load()) << "every wake SDL took reached the pump";
  EXPECT_GT(delivered.load(), 0u);
  EXPECT_EQ(sink.events + sink.inputs, 0u) << "no wake reaches the listener";
  RecordProperty("delivered", std::to_string(delivered.load()));
  RecordProperty("refused_queue_full", std::to_string(refused.load()));
  std::printf("wakes delivered %llu, refused (queue full) %llu\n", static_cast<unsigned long long>(delivered.load()),
              static_cast<unsigned long long>(refused.load()));
}

}  // namespace
}  // namespace kiv::ui::sdl3
