// The line the raw SDL program and the minimal host print once their first frame has been
// presented: "first_present_ns MONOTONIC CPU", the system's monotonic clock (the start-up row
// takes it against the moment before the process was started) and the CPU time the process
// has used so far, in nanoseconds.
#pragma once

#include <time.h>

#include <cstdio>

inline void PrintFirstPresent() {
  auto ns = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  const long long now = ns(CLOCK_MONOTONIC);
  std::printf("first_present_ns %lld %lld\n", now, ns(CLOCK_PROCESS_CPUTIME_ID));
  std::fflush(stdout);
}
