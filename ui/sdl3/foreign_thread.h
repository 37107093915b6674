// SDL keeps per-thread memory (its error text, for one) for every thread that calls it. SDL
// frees it for its own threads and, at SDL_Quit, for the thread that quits; for a host's worker
// thread that shows a dialog nobody would, so such a call frees it itself on the way out.
#pragma once

#include <thread>

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

class ForeignThreadCleanup {
 public:
  explicit ForeignThreadCleanup(std::thread::id ui_thread) : foreign_(IsForeign(ui_thread)) {}
  ~ForeignThreadCleanup() {
    if (foreign_) SDL_CleanupTLS();
  }
  ForeignThreadCleanup(const ForeignThreadCleanup&) = delete;
  ForeignThreadCleanup& operator=(const ForeignThreadCleanup&) = delete;

 private:
  static bool IsForeign(std::thread::id ui_thread) {
    if (ui_thread != std::thread::id()) return std::this_thread::get_id() != ui_thread;
    // Before Initialize the UI thread is not known yet: the thread that loaded the module (the
    // host's main thread, which normally becomes the UI thread) keeps its memory and its text.
    return std::this_thread::get_id() != kLoadThread;
  }
  static inline const std::thread::id kLoadThread = std::this_thread::get_id();
  bool foreign_;
};

}  // namespace kiv::ui::sdl3
