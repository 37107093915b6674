#include "ui/sdl3/video_scope.h"

#include <mutex>
#include <thread>

#include <SDL3/SDL.h>

#include "ui/sdl3/state.h"

namespace kiv::ui::sdl3 {
namespace {

std::mutex& VideoLock() {
  static std::mutex lock;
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

}  // namespace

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
