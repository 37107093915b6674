#include "ui/sdl3/video_scope.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <SDL3/SDL.h>

#include "ui/sdl3/state.h"

namespace kiv::ui::sdl3 {
namespace {

// Recursive: SDL calls host code while it stops video (a log function, an event watch), and a
// box or dialog opened there on the UI thread, during Shutdown, starts its own reference from
// inside the stop that holds the lock. SDL counts that start and stop like any other.
std::recursive_mutex& VideoLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Later starts in this process, and SDL's choice of message box, pick the same driver, whatever
// the environment says by then. Set by Initialize and on every start a scope takes: whoever reset
// the hint meanwhile gets it back. The UI thread's scopes of a running driver borrow its
// reference and never come here, so the cost of the hint (an environment and a property lookup)
// is not theirs: Initialize set it for them. Called under the video lock.
void PinVideoDriver() {
  if (const char* name = SDL_GetCurrentVideoDriver(); name != nullptr) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, name);
}

// Serialises dialog pumps. Recursive, so that a dialog that host code opens while SDL pumps for a
// dialog on the same thread does not wait for itself.
std::recursive_mutex& AsideLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Ends a UI thread's wait inside SDL's pump early: an event of a type of the module's own, which
// the dispatcher passes over like any type it does not know.
void WakeWaitingPump() {
  static const uint32_t type = SDL_RegisterEvents(1);
  if (type == 0) return;
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  (void)SDL_PushEvent(&event);
}

}  // namespace

bool PumpGate::TryEnterAside() {
  if (!AsideLock().try_lock()) return false;
  aside_.fetch_add(1);
  dialog_inside_.store(true);
  if (DriverPumpInside() || boxes_.load() != 0) {
    dialog_inside_.store(false);
    aside_.fetch_sub(1);
    AsideLock().unlock();
    return false;
  }
  state_.fetch_add(kPumpInside - kInside);  // counted, not inside: driver pumps stand back meanwhile
  return true;
}

void PumpGate::LeaveAside() {
  dialog_inside_.store(false, std::memory_order_release);
  aside_.fetch_sub(1, std::memory_order_release);
  AsideLock().unlock();
}

PumpPause::PumpPause() {
  using namespace std::chrono_literals;
  PumpGate::boxes_.fetch_add(1);
  PumpGate::aside_.fetch_add(1);
  const auto pumping = [] { return PumpGate::DriverPumpInside() || PumpGate::dialog_inside_.load(); };
  if (!pumping()) return;
  // A woken pump leaves within moments. One that stays is this thread's own: a box that host
  // code shows from inside SDL's pump (an event watch); it goes ahead, nobody else pumps now.
  const auto start = std::chrono::steady_clock::now();
  bool woken = false;
  while (pumping()) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!woken && waited > 2ms) {
      WakeWaitingPump();
      woken = true;
    }
    if (waited > 250ms) break;
    std::this_thread::sleep_for(100us);
  }
}

PumpPause::~PumpPause() {
  PumpGate::aside_.fetch_sub(1, std::memory_order_release);
  PumpGate::boxes_.fetch_sub(1, std::memory_order_release);
}

VideoReference VideoReference::Start(std::string& error, bool pin_driver) {
  const std::lock_guard hold(VideoLock());
  VideoReference reference;
  reference.held_ = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (!reference.held_) error = SDL_GetError();
  else if (pin_driver) PinVideoDriver();
  return reference;
}

void VideoReference::Stop() {
  if (!held_) return;
  const std::lock_guard hold(VideoLock());
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  held_ = false;
}

VideoScope::VideoScope(const DriverState* driver) {
  // The thread test comes first: only the UI thread may read what Initialize and Shutdown write.
  if (driver != nullptr && std::this_thread::get_id() == driver->ui_thread && driver->video) {
    initialized = true;
    return;
  }
  reference_ = VideoReference::Start(error, true);
  initialized = static_cast<bool>(reference_);
}

}  // namespace kiv::ui::sdl3
