/*
 * Asks SDL directly about video drivers and displays, keeping no state between calls.
 */
#include "host/shared_sdl.h"

namespace kiv::host::shared_sdl {

const char* RunningVideoDriver() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr; }

std::vector<std::string> VideoDrivers() {
  std::vector<std::string> names;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    if (const char* name = SDL_GetVideoDriver(i)) names.emplace_back(name);
  }
  return names;
}

int DisplayNumberOf(SDL_Window* window) {
  const SDL_DisplayID id = SDL_GetDisplayForWindow(window);
  int count = 0;
  int number = 0;
  if (SDL_DisplayID* ids = SDL_GetDisplays(&count)) {
    // Display ids are not positions, so the list is searched; with no match the number stays 0.
    for (int i = 0; i < count; ++i) {
      if (ids[i] == id) number = i + 1;
    }
    // The caller owns the array from SDL_GetDisplays.
    SDL_free(ids);
  }
  return number;
}

}  // namespace kiv::host::shared_sdl
