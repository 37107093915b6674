/*
 * Polls SDL's event queue until a condition holds, an event matches or a steady-clock deadline
 * passes. Between passes it sleeps at most about 2 ms.
 */
#include "sdl_pump.h"

#include <algorithm>
#include <thread>

namespace kiv::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {
long long MsLeft(Clock::time_point deadline) {
  return std::max<long long>(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count(), 0);
}
}  // namespace

bool WaitFor(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {}
    // Checked before the deadline, so even a zero timeout gets one pump and one check.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

bool PumpUntil(const std::function<bool(const SDL_Event&)>& match, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  SDL_Event e;
  for (;;) {
    while (SDL_PollEvent(&e))
      if (match(e)) return true;
    const long long left = MsLeft(deadline);
    if (left == 0) return false;
    std::this_thread::sleep_for(milliseconds(std::min<long long>(left, 2)));
  }
}
void PumpFor(milliseconds duration, const std::function<void(const SDL_Event&)>& seen) {
  // The matcher never accepts, so only the deadline ends the pump.
  PumpUntil(
      [&](const SDL_Event& e) {
        seen(e);
        return false;
      },
      duration);
}

}  // namespace kiv::test
