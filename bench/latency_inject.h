// The injector's side of the latency benchmark (bench/latency_shared.h), whatever the display
// server: one window program at a time, it stamps CLOCK_MONOTONIC and hands the server one real
// key, button or pointer event at once, waits for the program's stamp, rests, and so on; then
// fires the bursts; around each part it asks the program for its CPU time and context switches.
//
// Commands, one a line on stdin; each is answered "done" or "error: ..." on stdout:
//   measure PAGE N BURST   N latency samples per kind, then a burst of BURST events per kind;
//                          then the program is asked to end. Before "done", the results:
//                            version V                      the library the program runs on
//                            latency KIND NS...             per sample, -1 where none arrived
//                            usage KIND CPU_NS VOLUNTARY INVOLUNTARY   over the kind's samples
//                            burst KIND EVENTS FIRST SECOND LAST_NS    records of each of the
//                                 kind's two records (press, release) and the time from the
//                                 stamp before the first event to the last record
//   idle SECONDS PAGE...   nothing for SECONDS; before "done", per page in order:
//                            idle NS CPU_NS VOLUNTARY INVOLUNTARY
// "ready SIZE" is printed first, once the input devices exist: the page's size in bytes.
// KIND is key, button or motion.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_shared.h"

namespace kiv::bench {

// The display server's real input: each call hands one event to the server and flushes it.
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Focus the page's window and bring the pointer into it; false with `why`.
  virtual bool Prepare(const LatencyPage& page, std::string& why) = 0;
  virtual void Key(bool down) = 0;
  virtual void Button(bool down) = 0;
  virtual void Move(int step) = 0;  // to one of two points next to each other, by step's parity
  // Between events: read what the server sent (nothing that matters), without blocking.
  virtual void Idle() {}
};

namespace detail {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The input kinds measured, each by the record that its samples wait for.
struct MeasuredKind {
  Input first;   // the record of even events (press; motion)
  Input second;  // the record of odd events (release; motion)
};
constexpr const char* kKindNames[] = {"key", "button", "motion"};
constexpr MeasuredKind kMeasured[] = {
    {Input::KeyDown, Input::KeyUp}, {Input::ButtonDown, Input::ButtonUp}, {Input::Motion, Input::Motion}};

inline void Fire(InputDevice& device, Input first, int i) {
  switch (first) {
    case Input::KeyDown: device.Key(i % 2 == 0); return;
    case Input::ButtonDown: device.Button(i % 2 == 0); return;
    default: device.Move(i); return;
  }
}

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50us);
  }
  return true;
}

// The program's usage now: the index of its snapshot, or -1 when it did not answer.
inline int32_t Snapshot(LatencyPage& page) {
  const uint32_t asked = page.usage_asked.fetch_add(1) + 1;
  if (asked > kMaxUsages) return -1;
  Futex(&page.usage_asked, FUTEX_WAKE, 1);
  const bool answered = WaitUntil([&] { return page.usage_done.load() == asked; }, 1000ms);
  return answered ? static_cast<int32_t>(asked - 1) : -1;
}

// One event into slot `slot`: stamped, handed to the server, waited for (a lost one stays 0).
inline void Sample(LatencyPage& page, InputDevice& device, const MeasuredKind& kind, int i, int slot) {
  const Input expect = i % 2 == 0 ? kind.first : kind.second;
  page.received[slot] = 0;
  page.expect = static_cast<uint32_t>(expect);
  page.sample = slot;
  page.sent[slot] = MonotonicNs();
  Fire(device, kind.first, i);
  WaitUntil([&] { return page.received[slot].load() != 0; }, 100ms);
  page.sample = -1;
}

// Idle between samples, so that each event finds the program asleep in its wait, as a person's
// input does: 2 to 3 ms, varied so that nothing periodic lines up with the events.
inline void Rest(InputDevice& device, std::mt19937& random) {
  device.Idle();
  std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 1000));
}

// Records of the kind so far: presses and releases together.
inline uint32_t Arrived(const LatencyPage& page, const MeasuredKind& kind) {
  const uint32_t first = page.count[static_cast<int>(kind.first)].load();
  return kind.second == kind.first ? first : first + page.count[static_cast<int>(kind.second)].load();
}

// `events` events as fast as they can be handed over; done once all arrived, or none for 300 ms.
inline void Burst(LatencyPage& page, InputDevice& device, const MeasuredKind& kind, int events) {
  const auto k = static_cast<int>(kind.first);
  for (int r = 0; r < kInputKinds; ++r) page.burst_count_before[k][r] = page.count[r].load();
  const uint32_t before = Arrived(page, kind);
  page.burst_events[k] = static_cast<uint32_t>(events);
  page.burst_start_ns[k] = MonotonicNs();
  for (int i = 0; i < events; ++i) Fire(device, kind.first, i);
  const auto deadline = Clock::now() + 5s;
  uint32_t seen = 0;
  auto quiet_since = Clock::now();
  while (Clock::now() < deadline) {
    const uint32_t now = Arrived(page, kind) - before;
    if (now >= static_cast<uint32_t>(events)) break;
    if (now != seen) {
      seen = now;
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since > 300ms) {
      break;
    }
    device.Idle();
    std::this_thread::sleep_for(100us);
  }
  std::this_thread::sleep_for(20ms);  // a late copy of the last events still counts
  for (int r = 0; r < kInputKinds; ++r) page.burst_count_after[k][r] = page.count[r].load();
  page.burst_last_ns[k] = std::max(page.last_ns[static_cast<int>(kind.first)].load(),
                                   page.last_ns[static_cast<int>(kind.second)].load());
}

inline bool Measure(LatencyPage& page, InputDevice& device, int samples, int burst, std::string& why) {
  if (!WaitUntil([&] { return page.ready.load() != 0; }, 20000ms)) {
    why = "the window program did not get ready";
    return false;
  }
  if (!device.Prepare(page, why)) return false;
  if (!WaitUntil([&] { return page.focused.load() != 0; }, 5000ms)) {
    why = "the window did not get keyboard focus";
    return false;
  }
  std::mt19937 random(12345);
  // Warm-up: the first events of each kind set up state on both sides; they are not measured.
  const int scratch = kMaxSamples - 1;
  for (const MeasuredKind& kind : kMeasured) {
    for (int i = 0; i < 6; ++i) {
      Sample(page, device, kind, i, scratch);
      Rest(device, random);
    }
  }
  int slot = 0;
  for (const MeasuredKind& kind : kMeasured) {
    const auto k = static_cast<int>(kind.first);
    page.first_sample[k] = slot;
    page.samples[k] = static_cast<uint32_t>(samples);
    page.usage_before[k] = Snapshot(page);
    for (int i = 0; i < samples && slot < scratch; ++i, ++slot) {
      Sample(page, device, kind, i, slot);
      Rest(device, random);
    }
    page.usage_after[k] = Snapshot(page);
  }
  for (const MeasuredKind& kind : kMeasured) {
    std::this_thread::sleep_for(50ms);
    Burst(page, device, kind, burst);
  }
  return true;
}

inline void Idle(const std::vector<LatencyPage*>& pages, double seconds) {
  for (LatencyPage* p : pages) WaitUntil([&] { return p->ready.load() != 0; }, 20000ms);
  std::this_thread::sleep_for(500ms);  // start-up's last events
  for (LatencyPage* p : pages) p->idle_before = Snapshot(*p);
  const int64_t start = MonotonicNs();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const int64_t end = MonotonicNs();
  for (LatencyPage* p : pages) {
    p->idle_after = Snapshot(*p);
    p->idle_ns = end - start;
  }
}

inline std::string UsageLine(const LatencyPage& page, int32_t before, int32_t after) {
  if (before < 0 || after < 0) return "-1 -1 -1";
  const Usage& a = page.usage[before];
  const Usage& b = page.usage[after];
  return std::to_string(b.cpu_ns - a.cpu_ns) + " " + std::to_string(b.voluntary - a.voluntary) + " " +
         std::to_string(b.involuntary - a.involuntary);
}

inline std::string Results(const LatencyPage& page) {
  std::string out = "version " + std::to_string(page.version.load()) + "\n";
  for (std::size_t m = 0; m < std::size(kMeasured); ++m) {
    const MeasuredKind& kind = kMeasured[m];
    const auto k = static_cast<int>(kind.first);
    out += std::string("latency ") + kKindNames[m];
    for (uint32_t i = 0; i < page.samples[k]; ++i) {
      const int slot = page.first_sample[k] + static_cast<int>(i);
      const int64_t received = page.received[slot].load();
      out += " " + std::to_string(received != 0 ? received - page.sent[slot] : -1);
    }
    out += std::string("\nusage ") + kKindNames[m] + " " + UsageLine(page, page.usage_before[k], page.usage_after[k]);
    const auto first = static_cast<int>(kind.first);
    const auto second = static_cast<int>(kind.second);
    const uint32_t got_first = page.burst_count_after[k][first] - page.burst_count_before[k][first];
    const uint32_t got_second = second == first ? 0 : page.burst_count_after[k][second] - page.burst_count_before[k][second];
    out += std::string("\nburst ") + kKindNames[m] + " " + std::to_string(page.burst_events[k]) + " " +
           std::to_string(got_first) + " " + std::to_string(got_second) + " " +
           std::to_string(page.burst_last_ns[k] - page.burst_start_ns[k]) + "\n";
  }
  return out;
}

inline std::string Command(InputDevice& device, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "measure") {
    std::string path;
    int samples = 0, burst = 0;
    if (!(in >> path >> samples >> burst) || samples <= 0 || burst <= 0 || samples * 3 >= kMaxSamples) {
      return "error: measure PAGE N BURST";
    }
    LatencyPage* page = MapPage(path.c_str());
    if (page == nullptr) return "error: cannot map " + path;
    std::string why;
    const bool ok = Measure(*page, device, samples, burst, why);
    const std::string results = ok ? Results(*page) : "";
    page->quit = 1;
    munmap(page, sizeof(LatencyPage));
    return ok ? results + "done" : "error: " + why;
  }
  if (verb == "idle") {
    double seconds = 0;
    std::vector<LatencyPage*> pages;
    std::string path;
    in >> seconds;
    while (in >> path) {
      if (LatencyPage* p = MapPage(path.c_str())) pages.push_back(p);
      else return "error: cannot map " + path;
    }
    Idle(pages, seconds);
    std::string out;
    for (LatencyPage* p : pages) {
      out += "idle " + std::to_string(p->idle_ns) + " " + UsageLine(*p, p->idle_before, p->idle_after) + "\n";
      p->quit = 1;
      munmap(p, sizeof(LatencyPage));
    }
    return out + "done";
  }
  return "error: unknown command '" + verb + "'";
}

}  // namespace detail

inline int ServeCommands(InputDevice& device) {
  std::cout << "ready " << sizeof(LatencyPage) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty()) std::cout << detail::Command(device, line) << std::endl;
  }
  return 0;
}

}  // namespace kiv::bench
