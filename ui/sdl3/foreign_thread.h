// SDL keeps per-thread memory (its error text, for one) for every thread that calls it. SDL
// frees it for its own threads and, at SDL_Quit, for the thread that quits; for a host's worker
// thread that shows a dialog nobody would, so such a call frees it itself on the way out.
#pragma once

#include <thread>

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

class ForeignThreadCleanup {
 public:
  explicit ForeignThreadCleanup(std::thread::id ui_thread) : foreign_(std::this_thread::get_id() != ui_thread) {}
  ~ForeignThreadCleanup() {
    if (foreign_) SDL_CleanupTLS();
  }
  ForeignThreadCleanup(const ForeignThreadCleanup&) = delete;
  ForeignThreadCleanup& operator=(const ForeignThreadCleanup&) = delete;

 private:
  bool foreign_;
};

}  // namespace kiv::ui::sdl3
