// The long runs again, on the module a host loads: the built file opened at run time, its driver
// reached only through the interface, and the module's counters read where the host reads them
// (the one kivbase the module and the host share). Nothing of the driver or of the module's
// allocator is linked into this program, so a block made on one side of the boundary and
// released on the other shows as drift here, where a binary that links both would hide it.
// Host and module share one SDL: the events are pushed with SDL_PushEvent from here.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "host/module_loader.h"
#include "tests/soak/counting_sink.h"
#include "tests/soak/sdl_allocations.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_windows.h"
#include "ui/driver.h"

namespace kiv {
namespace {

using ui::sdl3::soak_test::CountingSink;

// Before SDL's first allocation: the host gives SDL its memory functions before loading the module.
const bool g_sdl_counted = test::sdl_allocations::Install();

// The module's blocks still held: the two counters a host can watch for a leak.
struct Live {
  int64_t blocks = 0;
  int64_t bytes = 0;
  static Live Now() {
    const memory::Counters c = memory::GetCounters();
    return {c.live_blocks, c.live_bytes};
  }
  bool operator==(const Live&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Live& l) {
  return out << l.blocks << " blocks, " << l.bytes << " bytes";
}

// The module loaded from its file, its "sdl3" driver made by the factory and started on SDL's
// dummy video driver by a host with the real settings registry.
class LoadedModuleSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_sdl_counted) << SDL_GetError();
    auto m = host::LoadedModule::Load(KIV_MODULE_FILE);
    ASSERT_TRUE(m.has_value()) << m.error().message;
    module_.emplace(std::move(m.value()));
    auto d = module_->CreateUIDriver("sdl3");
    ASSERT_TRUE(d.has_value()) << d.error().message;
    driver_ = std::move(d.value());
    const Result<void> started = driver_->Initialize(host_);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    ASSERT_GT(test::sdl_allocations::Live(), 0) << "SDL's start allocates: its blocks are counted";
  }
  void TearDown() override { driver_.reset(); }

  // The SDL window id of the driver's window, as the host learns it: through the native handle.
  uint32_t WindowId() const {
    const Result<ui::NativeWindow> native = driver_->GetNativeWindow();
    return native.has_value() ? SDL_GetWindowID(native->sdl_window) : 0;
  }

  test::TestHost host_{test::TestHost::VideoDriver("dummy")};  // outlives the driver
  std::optional<host::LoadedModule> module_;
  std::unique_ptr<ui::IUIDriver> driver_;
};

SDL_Event Blank(uint32_t type) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  return e;
}

// One batch of every kind of event the dispatcher handles, for this window or another, and how
// many listener calls it makes. SDL keeps the pointers of pushed text and drops: static texts.
struct Batch {
  std::vector<SDL_Event> events;
  uint64_t inputs = 0;
  uint64_t ui_events = 0;
  void Add(const SDL_Event& e, uint64_t input_calls, uint64_t ui_calls) {
    events.push_back(e);
    inputs += input_calls;
    ui_events += ui_calls;
  }
};

Batch MakeBatch(uint32_t window) {
  Batch b;
  const uint32_t other = window + 1000;
  auto key = [](uint32_t type, uint32_t id, SDL_Scancode code, uint16_t mod) {
    SDL_Event e = Blank(type);
    e.key.windowID = id;
    e.key.scancode = code;
    e.key.mod = mod;
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
  };
  b.Add(key(SDL_EVENT_KEY_DOWN, window, SDL_SCANCODE_A, SDL_KMOD_LSHIFT), 1, 0);
  b.Add(key(SDL_EVENT_KEY_UP, window, SDL_SCANCODE_A, 0), 1, 0);
  b.Add(key(SDL_EVENT_KEY_DOWN, other, SDL_SCANCODE_B, 0), 0, 0);
  SDL_Event text = Blank(SDL_EVENT_TEXT_INPUT);
  text.text.windowID = window;
  text.text.text = "h\xc3\xa9\xf0\x9f\x98\x80";  // three code points, three records
  b.Add(text, 3, 0);
  SDL_Event motion = Blank(SDL_EVENT_MOUSE_MOTION);
  motion.motion.windowID = window;
  motion.motion.x = 10.5f;
  motion.motion.y = 20.25f;
  motion.motion.xrel = 1.5f;
  motion.motion.yrel = -1.0f;
  b.Add(motion, 1, 0);
  for (auto [type, button] : {std::pair{SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT},
                              std::pair{SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_RIGHT}}) {
    SDL_Event e = Blank(type);
    e.button.windowID = window;
    e.button.button = static_cast<uint8_t>(button);
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.clicks = 2;
    e.button.x = 3;
    e.button.y = 4;
    b.Add(e, 1, 0);
  }
  SDL_Event wheel = Blank(SDL_EVENT_MOUSE_WHEEL);
  wheel.wheel.windowID = window;
  wheel.wheel.x = 0.5f;
  wheel.wheel.y = -1.0f;
  wheel.wheel.mouse_x = 7;
  wheel.wheel.mouse_y = 8;
  b.Add(wheel, 1, 0);
  for (uint32_t type : {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, SDL_EVENT_WINDOW_FOCUS_GAINED}) {
    SDL_Event e = Blank(type);
    e.window.windowID = window;
    e.window.data1 = 640;
    e.window.data2 = 480;
    b.Add(e, 0, 1);
  }
  // The module builds the dropped file's path for the record and releases it after the call.
  SDL_Event drop = Blank(SDL_EVENT_DROP_FILE);
  drop.drop.windowID = window;
  drop.drop.data = "/tmp/soak/dropped \xc3\xa9.txt";
  b.Add(drop, 0, 1);
  b.Add(Blank(SDL_EVENT_USER + 7), 0, 0);
  return b;
}

TEST_F(LoadedModuleSoak, MillionEventsThroughThePumpKeepTheModulesCountersExact) {
  ASSERT_TRUE(driver_
                  ->OpenWindow([] {
                    ui::WindowDesc desc;
                    desc.title = "kiv loaded soak";
                    desc.width = 320;
                    desc.height = 240;
                    return desc;
                  }())
                  .has_value());
  const uint32_t window = WindowId();
  ASSERT_NE(window, 0u);
  CountingSink sink;
  for (int i = 0; i < 3; ++i) driver_->PumpEvents(sink, 10);  // the window's own events
  const Batch batch = MakeBatch(window);
  // Pushes `rounds` batches between pumps (SDL's queue holds 65535) and drains after each.
  auto run = [&](uint64_t rounds) {
    for (uint64_t r = 0; r < rounds; ++r) {
      for (int repeat = 0; repeat < 64; ++repeat) {
        for (SDL_Event e : batch.events) ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
      }
      driver_->PumpEvents(sink, 0);
    }
  };
  run(2);  // whatever is made once, on first use, is made here
  const Live before = Live::Now();
  const memory::Counters counters_before = memory::GetCounters();
  const int64_t sdl_before = test::sdl_allocations::Live();
  sink = CountingSink();
  const uint64_t per_round = 64 * batch.events.size();
  const uint64_t rounds = (1'000'000 + per_round - 1) / per_round;
  run(rounds);
  if (HasFatalFailure()) return;
  const memory::Counters counters_after = memory::GetCounters();
  const uint64_t events = rounds * per_round;
  EXPECT_EQ(sink.inputs, rounds * 64 * batch.inputs) << "every record arrived";
  EXPECT_EQ(sink.events, rounds * 64 * batch.ui_events);
  EXPECT_EQ(Live::Now(), before) << "after " << events << " events";
  const uint64_t made = counters_after.allocations - counters_before.allocations;
  EXPECT_GE(made, rounds * 64) << "each drop's path is a block of the module: the counters saw them";
  EXPECT_EQ(counters_after.releases - counters_before.releases, made) << "and saw each one released";
  EXPECT_EQ(test::sdl_allocations::Live(), sdl_before) << "SDL holds as many blocks as before";
  RecordProperty("events", std::to_string(events));
  RecordProperty("module_blocks_made", std::to_string(made));
  std::printf(
      "events %llu; module blocks made and released %llu; live %lld blocks, %lld bytes; "
      "SDL blocks %lld -> %lld\n",
      static_cast<unsigned long long>(events), static_cast<unsigned long long>(made),
      static_cast<long long>(before.blocks), static_cast<long long>(before.bytes), static_cast<long long>(sdl_before),
      static_cast<long long>(test::sdl_allocations::Live()));
}

TEST_F(LoadedModuleSoak, ThousandWindowsOpenedAndClosedLeaveTheModuleAndSdlAsTheyWere) {
  CountingSink sink;
  ui::WindowDesc desc;
  desc.title = "soak";
  desc.width = 160;
  desc.height = 120;
  uint32_t last_id = 0;
  auto cycle = [&] {
    const Result<void> opened = driver_->OpenWindow(desc);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    last_id = WindowId();
    driver_->SetCursor(true, ui::CursorShape::Hand);
    driver_->SetMouseMode(ui::MouseMode::Look);
    driver_->SetTextInput(true);
    driver_->PumpEvents(sink, 0);
    driver_->CloseWindow();
    driver_->PumpEvents(sink, 0);
  };
  cycle();
  if (HasFatalFailure()) return;
  const Live before = Live::Now();
  const memory::Counters counters_before = memory::GetCounters();
  const int windows_before = test::SdlWindowCount();
  const int64_t sdl_before = test::sdl_allocations::Live();
  const uint32_t first_id = last_id;
  for (int i = 0; i < 1000; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  const memory::Counters counters_after = memory::GetCounters();
  const uint64_t made = counters_after.allocations - counters_before.allocations;
  EXPECT_EQ(last_id - first_id, 1000u) << "SDL numbers windows in order: each cycle made a new one";
  EXPECT_EQ(windows_before, 0);
  EXPECT_EQ(test::SdlWindowCount(), windows_before);
  EXPECT_EQ(Live::Now(), before);
  EXPECT_EQ(counters_after.releases - counters_before.releases, made);
  EXPECT_EQ(test::sdl_allocations::Live(), sdl_before) << "SDL holds as many blocks as before";
  RecordProperty("module_blocks_made", std::to_string(made));
  std::printf(
      "cycles 1000; module blocks made and released %llu; live %lld blocks, %lld bytes; "
      "SDL windows %d, SDL blocks %lld -> %lld\n",
      static_cast<unsigned long long>(made), static_cast<long long>(before.blocks),
      static_cast<long long>(before.bytes), test::SdlWindowCount(), static_cast<long long>(sdl_before),
      static_cast<long long>(test::sdl_allocations::Live()));
}

}  // namespace
}  // namespace kiv
