// The injector's side of the latency benchmark (bench/latency_shared.h), whatever the display
// server. Every window program runs at once, each window in a place of its own; the injector
// turns to one of them (focus, pointer into it), stamps CLOCK_MONOTONIC and hands the server one
// real key, button or pointer event, waits for the program's stamp, rests, and so on; around each
// kind's samples it asks the program for its CPU time and context switches. bench/latency.py
// turns from program to program in short blocks, so that the machine's load, which drifts while
// others work on it, weighs on every program alike.
//
// Commands, one a line on stdin; each is answered by result lines, then "done" (or "error: ..."):
//   place PAGE SLOT        wait until the program is ready; put its window in place SLOT (x11;
//                          a compositor places windows itself). Answers "version V": the
//                          library's version, as SDL_VERSIONNUM makes it
//   focus PAGE X Y         focus the window and bring the pointer to X,Y in it (output pixels on
//                          Wayland; -1 -1 on x11: the middle of the window), wait for its focus,
//                          then a few unmeasured events of each kind
//   samples PAGE N         N samples per kind, N even (a press and its release). Answers, per kind:
//                            latency KIND NS...          per sample, -1 where none arrived
//                            usage KIND CPU_NS VOLUNTARY INVOLUNTARY   over the kind's samples
//   burst PAGE EVENTS      EVENTS events per kind (even) as fast as they can be handed over. Answers:
//                            burst KIND EVENTS FIRST SECOND LAST_NS   records of each of the
//                                 kind's two records (press, release) that came, and the time
//                                 from the stamp before the first event to the last record
//   idle SECONDS PAGE...   nothing for SECONDS. Answers, per page in order:
//                            idle NS CPU_NS VOLUNTARY INVOLUNTARY
//   end PAGE               the program ends its loop
// "ready SIZE" is printed first, once the input devices exist: the page's size in bytes.
// KIND is key, button or motion.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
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
  // Puts the page's window in place `slot` (where the server lets clients place windows).
  virtual bool Place(const LatencyPage& /*page*/, int /*slot*/, std::string& /*why*/) { return true; }
  // Focuses the page's window and brings the pointer to x,y (the window's middle when negative);
  // false with `why`.
  virtual bool Focus(const LatencyPage& page, int x, int y, std::string& why) = 0;
  virtual void Key(bool down) = 0;
  virtual void Button(bool down) = 0;
  virtual void Move(int step) = 0;  // to one of two points next to each other, by step's parity
  // Between events: read what the server sent (nothing that matters), without blocking.
  virtual void Idle() {}
};

namespace detail {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The input kinds measured, each by the records that its samples wait for.
struct MeasuredKind {
  const char* name;
  Input first;   // the record of even events (press; motion)
  Input second;  // the record of odd events (release; motion)
};
constexpr MeasuredKind kMeasured[] = {{"key", Input::KeyDown, Input::KeyUp},
                                      {"button", Input::ButtonDown, Input::ButtonUp},
                                      {"motion", Input::Motion, Input::Motion}};
constexpr int kScratchSlot = kMaxSamples - 1;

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
  Futex(&page.usage_asked, FUTEX_WAKE, 1);
  const bool answered = WaitUntil([&] { return page.usage_done.load() == asked; }, 1000ms);
  return answered ? static_cast<int32_t>((asked - 1) % kMaxUsages) : -1;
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

inline std::string UsageLine(const LatencyPage& page, int32_t before, int32_t after) {
  if (before < 0 || after < 0) return "-1 -1 -1";
  const Usage& a = page.usage[before];
  const Usage& b = page.usage[after];
  return std::to_string(b.cpu_ns - a.cpu_ns) + " " + std::to_string(b.voluntary - a.voluntary) + " " +
         std::to_string(b.involuntary - a.involuntary);
}

inline bool Focus(LatencyPage& page, InputDevice& device, int x, int y, std::string& why) {
  if (!device.Focus(page, x, y, why)) return false;
  if (!WaitUntil([&] { return page.focused.load() != 0; }, 5000ms)) {
    why = "the window did not get keyboard focus";
    return false;
  }
  // The first events after a turn meet state on both sides that a turn changed; unmeasured.
  std::mt19937 random(1);
  for (const MeasuredKind& kind : kMeasured) {
    for (int i = 0; i < 2; ++i) {
      Sample(page, device, kind, i, kScratchSlot);
      Rest(device, random);
    }
  }
  return true;
}

// `n` is even: every press gets its release, so no key or button is left held for the next turn.
inline std::string Samples(LatencyPage& page, InputDevice& device, int n, std::mt19937& random) {
  std::string out;
  for (const MeasuredKind& kind : kMeasured) {
    const int32_t before = Snapshot(page);
    for (int i = 0; i < n; ++i) {
      Sample(page, device, kind, i, i);
      Rest(device, random);
    }
    const int32_t after = Snapshot(page);
    out += std::string("latency ") + kind.name;
    for (int i = 0; i < n; ++i) {
      const int64_t received = page.received[i].load();
      out += " " + std::to_string(received != 0 ? received - page.sent[i] : -1);
    }
    out += std::string("\nusage ") + kind.name + " " + UsageLine(page, before, after) + "\n";
  }
  return out;
}

// Records of the kind so far: presses and releases together.
inline uint32_t Arrived(const LatencyPage& page, const MeasuredKind& kind) {
  const uint32_t first = page.count[static_cast<int>(kind.first)].load();
  return kind.second == kind.first ? first : first + page.count[static_cast<int>(kind.second)].load();
}

// `events` events as fast as they can be handed over; done once all arrived, or none for 300 ms.
inline std::string Burst(LatencyPage& page, InputDevice& device, const MeasuredKind& kind, int events) {
  const auto first = static_cast<int>(kind.first);
  const auto second = static_cast<int>(kind.second);
  const uint32_t first_before = page.count[first].load();
  const uint32_t second_before = page.count[second].load();
  const uint32_t before = Arrived(page, kind);
  const int64_t start = MonotonicNs();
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
  const uint32_t got_first = page.count[first].load() - first_before;
  const uint32_t got_second = second == first ? 0 : page.count[second].load() - second_before;
  const int64_t last = std::max(page.last_ns[first].load(), page.last_ns[second].load());
  return std::string("burst ") + kind.name + " " + std::to_string(events) + " " + std::to_string(got_first) + " " +
         std::to_string(got_second) + " " + std::to_string(last - start) + "\n";
}

inline std::string Idle(const std::vector<LatencyPage*>& pages, double seconds) {
  std::vector<int32_t> before;
  for (LatencyPage* p : pages) before.push_back(Snapshot(*p));
  const int64_t start = MonotonicNs();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const int64_t end = MonotonicNs();
  std::string out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int32_t after = Snapshot(*pages[i]);
    out += "idle " + std::to_string(end - start) + " " + UsageLine(*pages[i], before[i], after) + "\n";
  }
  return out;
}

class Server {
 public:
  explicit Server(InputDevice& device) : device_(device) {}
  ~Server() {
    for (auto& [path, page] : pages_) munmap(page, sizeof(LatencyPage));
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The answer to one command line: result lines, then "done" or "error: ...".
  std::string Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, path;
    in >> verb >> path;
    std::string why;
    if (verb == "idle") {
      const double seconds = std::atof(path.c_str());
      std::vector<LatencyPage*> pages;
      while (in >> path) {
        LatencyPage* p = Page(path, why);
        if (p == nullptr) return "error: " + why;
        pages.push_back(p);
      }
      return Idle(pages, seconds) + "done";
    }
    LatencyPage* page = Page(path, why);
    if (page == nullptr) return "error: " + why;
    int a = 0, b = 0;
    if (verb == "place" && in >> a) {
      if (!WaitUntil([&] { return page->ready.load() != 0; }, 20000ms)) return "error: the program did not get ready";
      if (!device_.Place(*page, a, why)) return "error: " + why;
      return "version " + std::to_string(page->version.load()) + "\ndone";
    }
    if (verb == "focus" && in >> a >> b) return Focus(*page, device_, a, b, why) ? "done" : "error: " + why;
    if (verb == "samples" && in >> a && a > 0 && a % 2 == 0 && a < kScratchSlot) return Samples(*page, device_, a, random_) + "done";
    if (verb == "burst" && in >> a && a > 0 && a % 2 == 0) {
      std::string out;
      for (const MeasuredKind& kind : kMeasured) {
        std::this_thread::sleep_for(50ms);
        out += Burst(*page, device_, kind, a);
      }
      return out + "done";
    }
    if (verb == "end") {
      page->quit = 1;
      munmap(page, sizeof(LatencyPage));
      pages_.erase(path);
      return "done";
    }
    return "error: cannot read '" + line + "'";
  }

 private:
  LatencyPage* Page(const std::string& path, std::string& why) {
    if (auto it = pages_.find(path); it != pages_.end()) return it->second;
    LatencyPage* page = MapPage(path.c_str());
    if (page == nullptr) {
      why = "cannot map " + path;
      return nullptr;
    }
    pages_[path] = page;
    return page;
  }

  InputDevice& device_;
  std::map<std::string, LatencyPage*> pages_;
  std::mt19937 random_{12345};
};

}  // namespace detail

inline int ServeCommands(InputDevice& device) {
  detail::Server server(device);
  std::cout << "ready " << sizeof(LatencyPage) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty()) std::cout << server.Command(line) << std::endl;
  }
  return 0;
}

}  // namespace kiv::bench
