// The driver's queries, text and wake-up path against raw SDL doing the same work.
//
//   kiv_desktop_bench --instructions   every case a fixed number of times under callgrind's
//                                      client requests, one statistics dump per case
//   kiv_desktop_bench --wake N         N wake-ups of a waiting pump and of a waiting raw SDL
//                                      loop on the display in DISPLAY; prints the medians
//   kiv_desktop_bench --empty N raw|pump   N empty polls, for counting system calls
//   kiv_desktop_bench [benchmark flags]    wall time of the same cases (Google Benchmark)
//
// The raw side makes the SDL calls a host without this module would make for the same answer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/memory.h"
#include "bench/bench_driver.h"

namespace {

using kiv::ui::InputEvent;
using kiv::ui::UIEvent;

struct Sink final : kiv::ui::IUIEventSink {
  void OnEvent(const UIEvent& e) override { benchmark::DoNotOptimize(e.kind); }
  void OnInput(const InputEvent& e) override { benchmark::DoNotOptimize(e); }
};

// The driver with its window shown, on `video_driver` (empty: SDL's choice, e.g. x11).
struct Setup : kiv::bench::BenchDriver {
  explicit Setup(const std::string& video_driver) : BenchDriver(video_driver), window(driver.State().Window()) {
    for (int i = 0; i < 20; ++i) driver.PumpEvents(sink, 5);  // let the window settle
  }
  SDL_Window* window;
  Sink sink;
};

Setup* g_setup = nullptr;

// ---------------------------------------------------------------------------------------------
// The cases: each runs its work once.

void SizeRaw() {
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(g_setup->window, &w, &h);
  const float scale = SDL_GetWindowDisplayScale(g_setup->window);
  benchmark::DoNotOptimize(w + h + scale);
}

void SizeModule() {
  const kiv::ui::DrawableSize size = g_setup->driver.GetDrawableSize();
  const float scale = g_setup->driver.GetDisplayScale();
  benchmark::DoNotOptimize(size.width + size.height + scale);
}

void MonitorsRaw() {
  int count = 0;
  SDL_DisplayID* ids = SDL_GetDisplays(&count);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetDisplayName(ids[i]);
    SDL_Rect bounds;
    SDL_GetDisplayBounds(ids[i], &bounds);
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(ids[i]);
    const float scale = SDL_GetDisplayContentScale(ids[i]);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(bounds);
    benchmark::DoNotOptimize(mode);
    benchmark::DoNotOptimize(scale);
  }
  SDL_free(ids);
}

void MonitorsModule() {
  std::vector<kiv::ui::MonitorInfo> monitors = g_setup->driver.EnumerateMonitors();
  benchmark::DoNotOptimize(monitors.data());
}

// Six code points of one, two, three and four bytes, as one SDL text event.
constexpr char kSixCodePoints[] =
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    "bc";
constexpr int kTextBatch = 64;

void PushText() {
  for (int i = 0; i < kTextBatch; ++i) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = g_setup->driver.State().window_id;
    e.text.text = kSixCodePoints;
    SDL_PushEvent(&e);
  }
}

// What a host on raw SDL does with a text event: split it into code points.
void TextRaw() {
  PushText();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type != SDL_EVENT_TEXT_INPUT) continue;
    const char* text = e.text.text;
    size_t left = SDL_strlen(text);
    while (left > 0) benchmark::DoNotOptimize(SDL_StepUTF8(&text, &left));
  }
}

void TextModule() {
  PushText();
  g_setup->driver.PumpEvents(g_setup->sink, 0);
}

struct Case {
  const char* name;  // "<case>/<raw|pump>"
  void (*run)();
  int reps;
};

constexpr Case kCases[] = {
    {"size/raw", SizeRaw, 20000},        {"size/pump", SizeModule, 20000},
    {"monitors/raw", MonitorsRaw, 2000}, {"monitors/pump", MonitorsModule, 2000},
    {"text6/raw", TextRaw, 200},         {"text6/pump", TextModule, 200},
};

// ---------------------------------------------------------------------------------------------
// Instruction counts, allocation counts and system calls

int CountInstructions() {
  if (RUNNING_ON_VALGRIND == 0) std::fprintf(stderr, "not under callgrind: nothing is counted\n");
  for (const Case& c : kCases) {
    for (int i = 0; i < 50; ++i) c.run();
    kiv::bench::CountUnderCallgrind(c.name, 0, c.reps, c.run);
  }
  return 0;
}

// Blocks the module allocates per call, and whether any call started the video subsystem
// cold (the driver's reference must keep it running, so a scope only counts up).
int CountAllocations() {
  for (const Case& c : kCases) {
    if (std::strstr(c.name, "/pump") == nullptr) continue;
    c.run();
    const uint64_t before = kiv::memory::GetCounters().allocations;
    for (int i = 0; i < 1000; ++i) c.run();
    const uint64_t after = kiv::memory::GetCounters().allocations;
    std::printf("alloc %s %.3f\n", c.name, static_cast<double>(after - before) / 1000.0);
  }
  std::printf("video_running %d\n", SDL_WasInit(SDL_INIT_VIDEO) != 0 ? 1 : 0);
  return 0;
}

int EmptyPolls(int n, bool module) {
  SDL_Event e;
  for (int i = 0; i < n; ++i) {
    if (module) g_setup->driver.PumpEvents(g_setup->sink, 0);
    else
      while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e.type);
  }
  return 0;
}

// From the push on this thread to the return of the wait on another, `n` times; median in µs.
double WakeMedian(int n, bool module) {
  kiv::bench::WakeProbe probe = kiv::bench::ProbeWake(g_setup->driver, g_setup->sink, module);
  std::vector<double> times;
  for (int i = 0; i < n; ++i) times.push_back(probe.Once(std::chrono::microseconds(500)) * 1e6);
  std::nth_element(times.begin(), times.begin() + n / 2, times.end());
  return times[static_cast<std::size_t>(n / 2)];
}

int Wake(int n) {
  // Alternate, so that neither side gets the warmer half of the run.
  std::vector<double> raw;
  std::vector<double> module;
  for (int round = 0; round < 5; ++round) {
    raw.push_back(WakeMedian(n / 5, false));
    module.push_back(WakeMedian(n / 5, true));
  }
  std::sort(raw.begin(), raw.end());
  std::sort(module.begin(), module.end());
  std::printf("wake_us %s raw %.2f pump %.2f\n", SDL_GetCurrentVideoDriver(), raw[2], module[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // --wake runs on the display the environment names; everything else on the dummy driver.
  static Setup setup(mode == "--wake" ? "" : "dummy");
  g_setup = &setup;
  if (mode == "--instructions") return CountInstructions();
  if (mode == "--allocations") return CountAllocations();
  if (mode == "--wake") return Wake(argc > 2 ? std::atoi(argv[2]) : 500);
  if (mode == "--empty")
    return EmptyPolls(argc > 2 ? std::atoi(argv[2]) : 0, argc > 3 && std::strcmp(argv[3], "pump") == 0);
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(c.name, [run = c.run](benchmark::State& st) {
      for (auto _ : st) run();
    });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
