// The window program's side of the latency benchmark (bench/latency_shared.h): stamps each input
// callback, says when the window is ready and focused, and answers the injector's requests for
// the process's CPU time and context switches from a thread of its own, which sleeps on a futex
// in between and whose own use is taken out of every answer.
//
// The window programs (raw SDL, the module's host, GLFW) do nothing else with it: the same
// calls at the same places, so that what differs between their rows is the library.
#pragma once

#include <cstdlib>
#include <thread>

#include "bench/latency_shared.h"

namespace kiv::bench {

class LatencyProbe {
 public:
  // The page named by KIV_LATENCY_PAGE; without it every call does nothing.
  LatencyProbe() {
    const char* path = std::getenv("KIV_LATENCY_PAGE");
    if (path != nullptr) page_ = MapPage(path);
    if (page_ != nullptr) usage_thread_ = std::thread([this] { ServeUsage(); });
  }
  ~LatencyProbe() {
    if (page_ == nullptr) return;
    stop_ = true;
    page_->usage_asked.fetch_or(kStopBit);  // a wait that has not begun yet returns at once
    Futex(&page_->usage_asked, FUTEX_WAKE, 1);
    usage_thread_.join();
    munmap(page_, sizeof(LatencyPage));
  }
  LatencyProbe(const LatencyProbe&) = delete;
  LatencyProbe& operator=(const LatencyProbe&) = delete;

  bool active() const { return page_ != nullptr; }

  void Record(Input kind) {
    if (page_ == nullptr) return;
    const int64_t now = MonotonicNs();
    const auto i = static_cast<uint32_t>(kind);
    page_->count[i].fetch_add(1, std::memory_order_relaxed);
    page_->last_ns[i].store(now, std::memory_order_relaxed);
    const int32_t sample = page_->sample.load();
    if (sample >= 0 && sample < kMaxSamples && page_->expect.load() == i) {
      int64_t unset = 0;
      page_->received[sample].compare_exchange_strong(unset, now);
    }
  }

  // `version`: the library's, as SDL_VERSIONNUM makes it.
  void Ready(uint64_t x11_window, uint32_t version) {
    if (page_ == nullptr) return;
    page_->window = x11_window;
    page_->version = version;
    page_->ready = 1;
  }
  void Focused(bool focused) {
    if (page_ != nullptr) page_->focused = focused ? 1 : 0;
  }
  bool Quit() const { return page_ != nullptr && page_->quit.load(std::memory_order_relaxed) != 0; }

 private:
  static constexpr uint32_t kStopBit = 0x80000000u;

  static int64_t CpuNs(const rusage& r) {
    return (static_cast<int64_t>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000000LL +
           (static_cast<int64_t>(r.ru_utime.tv_usec) + r.ru_stime.tv_usec) * 1000LL;
  }

  void ServeUsage() {
    uint32_t seen = 0;
    for (;;) {
      Futex(&page_->usage_asked, FUTEX_WAIT, seen);
      if (stop_) return;
      const uint32_t asked = page_->usage_asked.load();
      if (asked == seen) continue;
      seen = asked;
      rusage self{};
      rusage mine{};
      getrusage(RUSAGE_SELF, &self);
      getrusage(RUSAGE_THREAD, &mine);
      // The slots go round: the injector has read a snapshot before it asks for the next few.
      page_->usage[(asked - 1) % kMaxUsages] =
          Usage{CpuNs(self) - CpuNs(mine), self.ru_nvcsw - mine.ru_nvcsw, self.ru_nivcsw - mine.ru_nivcsw};
      page_->usage_done = asked;
    }
  }

  LatencyPage* page_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread usage_thread_;
};

}  // namespace kiv::bench
