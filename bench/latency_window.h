// What the two SDL window programs of the latency benchmark (raw SDL and the module's host) do
// alike around the window: draw it once so that it is shown (a Wayland window appears only once
// it has a buffer), and name its X window for the injector, which focuses it.
#pragma once

#include <cstdint>
#include <cstring>

#include <SDL3/SDL.h>

namespace kiv::bench {

// One cleared frame. On x11 SDL's software renderer on the window surface (the demo's renderer);
// SDL's Wayland back end has no window surface of its own, so there its first renderer.
inline SDL_Renderer* DrawOnce(SDL_Window* window) {
  const char* video = SDL_GetCurrentVideoDriver();
  const bool wayland = video != nullptr && std::strcmp(video, "wayland") == 0;
  if (!wayland) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, wayland ? nullptr : SDL_SOFTWARE_RENDERER);
  if (renderer == nullptr) return nullptr;
  SDL_SetRenderDrawColor(renderer, 30, 30, 40, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return renderer;
}

inline uint64_t X11WindowOf(SDL_Window* window) {
  return static_cast<uint64_t>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

// The time-out every window program waits with: a host's idle tick.
inline constexpr int kWaitMs = 250;

}  // namespace kiv::bench
