// Wake latency, measured the same way for raw SDL and for the module: from the push on this
// thread to the return of the wait on a waiter thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include <SDL3/SDL.h>

namespace kiv::bench {

class WakeProbe {
 public:
  // `wait` blocks until the wake arrives (or its own time-out); `push` queues the wake.
  WakeProbe(std::function<void()> wait, std::function<void()> push)
      : wait_(std::move(wait)), push_(std::move(push)), waiter_([this] { Serve(); }) {}
  ~WakeProbe() {
    phase_ = kStop;
    waiter_.join();
  }
  WakeProbe(const WakeProbe&) = delete;
  WakeProbe& operator=(const WakeProbe&) = delete;

  // One wake: gives the waiter `settle` to reach its wait, then pushes. Seconds to the return.
  double Once(std::chrono::microseconds settle) {
    phase_ = kWaitNow;
    while (phase_.load() != kWaiting) std::this_thread::yield();
    std::this_thread::sleep_for(settle);
    const auto start = std::chrono::steady_clock::now();
    push_();
    while (phase_.load() != kReturned) std::this_thread::yield();
    return std::chrono::duration<double>(returned_ - start).count();
  }

 private:
  enum Phase : int { kIdle, kWaitNow, kWaiting, kReturned, kStop };

  void Serve() {
    for (;;) {
      int p;
      while ((p = phase_.load()) != kWaitNow && p != kStop) std::this_thread::yield();
      if (p == kStop) return;
      phase_ = kWaiting;
      wait_();
      returned_ = std::chrono::steady_clock::now();
      phase_ = kReturned;
    }
  }

  std::function<void()> wait_;
  std::function<void()> push_;
  std::atomic<int> phase_{kIdle};
  std::chrono::steady_clock::time_point returned_;
  std::thread waiter_;  // last: starts once everything it reads exists
};

// Raw SDL's side: wait until an event of `type` is taken, and push one.
inline void RawWaitFor(uint32_t type) {
  SDL_Event e;
  while (SDL_WaitEventTimeout(&e, 1000) && e.type != type) {}
}
inline void RawPush(uint32_t type) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace kiv::bench
