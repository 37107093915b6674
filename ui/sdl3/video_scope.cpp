#include "ui/sdl3/video_scope.h"

#include <atomic>

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

VideoScope::VideoScope() : initialized(SDL_InitSubSystem(SDL_INIT_VIDEO)) {
  if (!initialized) {
    error = SDL_GetError();
    return;
  }
  // Later starts in this process pick the same driver, whatever the environment says by then.
  // Setting a hint costs SDL an environment and a property lookup, three times what listing the
  // monitors costs, so it is set again only when the driver's name changes (SDL's names are
  // constants, so the pointer tells).
  static std::atomic<const char*> hinted{nullptr};
  if (const char* name = SDL_GetCurrentVideoDriver(); name != nullptr && name != hinted.load()) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, name);
    hinted.store(name);
  }
}

VideoScope::~VideoScope() {
  if (initialized) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace kiv::ui::sdl3
