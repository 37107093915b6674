// SDL keeps memory for every thread that calls it (its error text, and in the same block the
// host's own SDL_SetTLS values and a current GL context) and frees it only for threads it made.
// A host's thread that shows a box or a dialog gets it freed as the thread ends, not when the
// call returns: until then the host's values stay its own.
#pragma once

#include <thread>

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

class ThreadMemory {
 public:
  // Called by each box and dialog: on a thread other than the UI thread (before Initialize, other
  // than the thread that loaded the module, the UI thread to be), SDL's memory for the calling
  // thread is freed when that thread ends. The UI thread's is SDL_Quit's to free.
  static void FreeAtThreadExit(std::thread::id ui_thread) {
    if (!IsForeign(ui_thread)) return;
    thread_local AtExit at_exit;
    at_exit.armed = true;
  }

 private:
  struct AtExit {
    bool armed = false;
    AtExit() = default;
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;
    ~AtExit() {
      if (armed) SDL_CleanupTLS();
    }
  };
  static bool IsForeign(std::thread::id ui_thread) {
    if (ui_thread != std::thread::id()) return std::this_thread::get_id() != ui_thread;
    return std::this_thread::get_id() != kLoadThread;
  }
  static inline const std::thread::id kLoadThread = std::this_thread::get_id();
};

}  // namespace kiv::ui::sdl3
