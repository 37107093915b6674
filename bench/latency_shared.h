// The page the input injector and a window program of the latency benchmark share: the injector
// stamps CLOCK_MONOTONIC just before it hands an event to the display server, the window program
// stamps the same clock in its input callback, and both stamps land here. Nothing else passes
// between them while an event is on its way.
//
// The file is made by bench/latency.py (in /dev/shm, zeroed, of sizeof(LatencyPage)) and named
// to both processes. Every field one side writes and the other reads is atomic.
#pragma once

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>

namespace kiv::bench {

// What a callback reports; each kind has its counters.
enum class Input : uint32_t { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion, Count };
inline constexpr int kInputKinds = static_cast<int>(Input::Count);

inline constexpr int kMaxSamples = 4096;
inline constexpr int kMaxUsages = 64;

inline int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The window program's own resource use at one moment, its usage thread left out.
struct Usage {
  int64_t cpu_ns;
  int64_t voluntary;    // voluntary context switches: the times a thread slept and was woken
  int64_t involuntary;  // preemptions
};

struct LatencyPage {
  // The window program.
  std::atomic<uint32_t> ready;    // 1: the window is shown and drawn
  std::atomic<uint32_t> focused;  // 1: the window has keyboard focus
  std::atomic<uint64_t> window;   // its X window (0 on Wayland)
  std::atomic<uint32_t> version;  // the library's version it runs on, as SDL_VERSIONNUM makes it
  std::atomic<uint32_t> count[kInputKinds];
  std::atomic<int64_t> last_ns[kInputKinds];  // stamp of the latest callback of each kind

  // One event in flight: the injector sets `expect` and `sample`, stamps `sent`, injects; the
  // first callback of that kind stamps `received`.
  std::atomic<int32_t> sample;  // -1: none
  std::atomic<uint32_t> expect;
  int64_t sent[kMaxSamples];
  std::atomic<int64_t> received[kMaxSamples];

  // Usage snapshots: the injector raises `usage_asked` (a futex), the program's usage thread
  // fills usage[(asked - 1) % kMaxUsages] and raises `usage_done` to the same number.
  std::atomic<uint32_t> usage_asked;
  std::atomic<uint32_t> usage_done;
  Usage usage[kMaxUsages];

  std::atomic<uint32_t> quit;  // 1: the program ends its loop
};

inline long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// The page named by `path`, mapped shared; null with a message.
inline LatencyPage* MapPage(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(LatencyPage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    std::perror("mmap");
    return nullptr;
  }
  return static_cast<LatencyPage*>(p);
}

}  // namespace kiv::bench
