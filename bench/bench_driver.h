// What the linked-driver benchmarks (event_bench, desktop_bench) share: the driver started by a
// host with its window open, the dump of one case under callgrind that report.py and
// desktop_report.py read, and the wake-up of either side.
#pragma once

#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/wake_probe.h"
#include "host/settings_registry.h"
#include "ui/sdl3/driver.h"

namespace kiv::bench {

// The driver started by a host whose settings name `video_driver` (empty: SDL's choice), with a
// 640 x 480 window open. The process ends, naming SDL's error, when either step fails.
struct BenchDriver {
  explicit BenchDriver(const std::string& video_driver) : registry(Config(video_driver)), host(registry) {
    if (!driver.Initialize(host).has_value() || !driver.State().VideoInitialized()) Fail("Initialize");
    ui::WindowDesc desc;
    desc.title = "kiv bench";
    desc.width = 640;
    desc.height = 480;
    if (!driver.OpenWindow(desc).has_value()) Fail("OpenWindow");
  }
  static host::Configuration Config(const std::string& video_driver) {
    host::Configuration c;
    if (!video_driver.empty()) c.Set("ui.sdl.video_driver", video_driver);
    return c;
  }
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
    std::exit(1);
  }

  host::SettingsRegistry registry;
  host::UIHost host;
  ui::sdl3::SDL3UIDriver driver;
};

// `reps` runs of `run` counted, and dumped as "<name>/<batch> reps=<reps>". Warm `run` up first.
template <class Run>
void CountUnderCallgrind(const std::string& name, int batch, int reps, const Run& run) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < reps; ++i) run();
  CALLGRIND_TOGGLE_COLLECT;
  const std::string label = name + "/" + std::to_string(batch) + " reps=" + std::to_string(reps);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

// The wake of the driver's waiting pump (`module`), or of a raw SDL wait for the same event.
template <class Sink>
WakeProbe ProbeWake(ui::sdl3::SDL3UIDriver& driver, Sink& sink, bool module) {
  const uint32_t type = driver.State().wake_event_type;
  return WakeProbe(
      [&driver, &sink, module, type] { module ? static_cast<void>(driver.PumpEvents(sink, 1000)) : RawWaitFor(type); },
      [&driver, module, type] { module ? static_cast<void>(driver.Wake()) : RawPush(type); });
}

}  // namespace kiv::bench
