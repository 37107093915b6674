#include "ui/sdl3/video_scope.h"

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

VideoScope::VideoScope() : initialized(SDL_InitSubSystem(SDL_INIT_VIDEO)) {
  if (!initialized) {
    error = SDL_GetError();
    return;
  }
  // Later starts in this process pick the same driver, whatever the environment says by then.
  if (const char* name = SDL_GetCurrentVideoDriver()) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, name);
}

VideoScope::~VideoScope() {
  if (initialized) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace kiv::ui::sdl3
