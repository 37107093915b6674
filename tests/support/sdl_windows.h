// How many windows SDL holds: what a test checks after the driver was told to make none or to
// close its own.
#pragma once

#include <SDL3/SDL.h>

namespace kiv::test {

inline int SdlWindowCount() {
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  SDL_free(windows);
  return count;
}

}  // namespace kiv::test
