// What the soak and thread tests share: a listener that only counts, and a count of the wake
// events SDL hands the driver, taken at the SDL boundary.
#pragma once

#include <atomic>
#include <cstdint>

#include "tests/soak/counting_sink.h"
#include "tests/support/sdl_seam.h"

namespace kiv::ui::sdl3::soak_test {

// Counts the events of `type` that SDL's poll and wait return while it lives.
class WakeCounter {
 public:
  explicit WakeCounter(uint32_t type)
      : type_(type),
        poll_(test::seam::Override<decltype(SDL_PollEvent)>(
            "SDL_PollEvent", [this](SDL_Event* e) { return Seen(__real_SDL_PollEvent(e), e); })),
        wait_(test::seam::Override<decltype(SDL_WaitEventTimeout)>(
            "SDL_WaitEventTimeout",
            [this](SDL_Event* e, Sint32 ms) { return Seen(__real_SDL_WaitEventTimeout(e, ms), e); })) {}
  [[nodiscard]] uint64_t seen() const { return seen_.load(); }

 private:
  bool Seen(bool got, const SDL_Event* e) {
    if (got && e->type == type_) seen_.fetch_add(1);
    return got;
  }
  uint32_t type_;
  std::atomic<uint64_t> seen_{0};
  test::seam::OverrideGuard poll_, wait_;
};

}  // namespace kiv::ui::sdl3::soak_test
