// What the driver's pump costs over SDL's own queue, on SDL's dummy video driver.
//
// Each case pushes one batch of events and drains it: "raw" with SDL_PollEvent alone, "pump"
// with PumpEvents handing every record to a listener. Run plainly, this is a Google Benchmark
// binary (wall time). With --instructions it runs every case a fixed number of times under
// callgrind's client requests, one statistics dump per case, for run.sh to read.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_driver.h"

namespace {

using kiv::ui::InputEvent;
using kiv::ui::UIEvent;

// Consumes every record so that nothing is optimised away.
struct Sink final : kiv::ui::IUIEventSink {
  void OnEvent(const UIEvent& e) override { benchmark::DoNotOptimize(e.kind); }
  void OnInput(const InputEvent& e) override {
    ++inputs;
    benchmark::DoNotOptimize(e);
  }
  uint64_t inputs = 0;
};

// The driver with a window on the dummy video driver, made once for the whole run.
struct Setup : kiv::bench::BenchDriver {
  Setup() : BenchDriver("dummy"), window_id(driver.State().window_id) {}
  uint32_t window_id;
  Sink sink;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

enum class Kind { Key, Motion, Text };
constexpr const char* kKindNames[] = {"key", "motion", "text"};

// One character of two bytes, as typed on most non-US layouts.
constexpr char kTypedText[] = "\xC3\xA9";

std::vector<SDL_Event> Batch(Kind kind, int size) {
  const uint32_t id = TheSetup().window_id;
  std::vector<SDL_Event> batch(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    SDL_Event& e = batch[static_cast<std::size_t>(i)];
    std::memset(&e, 0, sizeof e);
    switch (kind) {
      case Kind::Key:
        e.type = (i % 2 == 0) ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = id;
        e.key.scancode = SDL_SCANCODE_W;
        e.key.mod = SDL_KMOD_LSHIFT;
        break;
      case Kind::Motion:
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = id;
        e.motion.x = 100.5f + static_cast<float>(i % 7);
        e.motion.y = 80.25f;
        e.motion.xrel = 1.5f;
        e.motion.yrel = -0.5f;
        break;
      case Kind::Text:
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = id;
        e.text.text = kTypedText;
        break;
    }
  }
  return batch;
}

void PushAll(const std::vector<SDL_Event>& batch) {
  for (SDL_Event e : batch) SDL_PushEvent(&e);  // SDL stamps the copy
}

void DrainRaw() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e.type);
}

void DrainPump() {
  Setup& s = TheSetup();
  s.driver.PumpEvents(s.sink, 0);
}

// ---------------------------------------------------------------------------------------------
// Wall time

void Events(benchmark::State& state, Kind kind, bool pump) {
  const std::vector<SDL_Event> batch = Batch(kind, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PushAll(batch);
    if (pump) DrainPump();
    else DrainRaw();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void EmptyPoll(benchmark::State& state, bool pump) {
  for (auto _ : state) {
    if (pump) DrainPump();
    else DrainRaw();
  }
}

// From the push on this thread to the return of the wait on another one.
void WakeLatency(benchmark::State& state, bool pump) {
  Setup& s = TheSetup();
  kiv::bench::WakeProbe probe = kiv::bench::ProbeWake(s.driver, s.sink, pump);
  for (auto _ : state) state.SetIterationTime(probe.Once(std::chrono::microseconds(300)));
}

void RegisterWallBenchmarks() {
  for (Kind kind : {Kind::Key, Kind::Motion, Kind::Text}) {
    for (bool pump : {false, true}) {
      const std::string name = std::string(kKindNames[static_cast<int>(kind)]) + (pump ? "/pump" : "/raw");
      benchmark::RegisterBenchmark(name.c_str(), [kind, pump](benchmark::State& st) { Events(st, kind, pump); })
          ->Arg(1)
          ->Arg(64)
          ->Arg(1024);
    }
  }
  benchmark::RegisterBenchmark("empty/raw", [](benchmark::State& st) { EmptyPoll(st, false); });
  benchmark::RegisterBenchmark("empty/pump", [](benchmark::State& st) { EmptyPoll(st, true); });
  benchmark::RegisterBenchmark("wake/raw", [](benchmark::State& st) { WakeLatency(st, false); })
      ->UseManualTime()
      ->Iterations(300);
  benchmark::RegisterBenchmark("wake/pump", [](benchmark::State& st) { WakeLatency(st, true); })
      ->UseManualTime()
      ->Iterations(300);
}

// ---------------------------------------------------------------------------------------------
// Instruction counts

// Dumps one statistics file per case, named "<case>/<batch> reps=<n>".
void CountCase(const std::string& name, int batch_size, int reps, const std::function<void()>& drain,
               const std::vector<SDL_Event>& batch) {
  const auto once = [&] {
    PushAll(batch);
    drain();
  };
  for (int i = 0; i < 20; ++i) once();
  kiv::bench::CountUnderCallgrind(name, batch_size, reps, once);
}

int CountInstructions() {
  if (RUNNING_ON_VALGRIND == 0) std::fprintf(stderr, "not under callgrind: nothing is counted\n");
  for (Kind kind : {Kind::Key, Kind::Motion, Kind::Text}) {
    for (int size : {1, 64, 1024}) {
      const std::vector<SDL_Event> batch = Batch(kind, size);
      const int reps = size >= 1024 ? 10 : size >= 64 ? 100 : 2000;
      const std::string base = kKindNames[static_cast<int>(kind)];
      CountCase(base + "/raw", size, reps, DrainRaw, batch);
      CountCase(base + "/pump", size, reps, DrainPump, batch);
    }
  }
  CountCase("empty/raw", 0, 2000, DrainRaw, {});
  CountCase("empty/pump", 0, 2000, DrainPump, {});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TheSetup();
  if (argc > 1 && std::strcmp(argv[1], "--instructions") == 0) return CountInstructions();
  RegisterWallBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
