// The frames the raw SDL program and the minimal host draw, one piece of code so that the two
// stay alike: SDL's software renderer on the window surface (the demo's renderer), cleared and
// presented once a frame, saying when the first one has been presented (bench/first_present.h).
#pragma once

#include <SDL3/SDL.h>

#include "bench/first_present.h"

class DemoFrames {
 public:
  // Without a renderer (SDL refused one) the frames are pumped but not drawn.
  explicit DemoFrames(SDL_Window* window) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  }
  ~DemoFrames() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }
  DemoFrames(const DemoFrames&) = delete;
  DemoFrames& operator=(const DemoFrames&) = delete;

  void Present(int frame) {
    if (renderer_ == nullptr) return;
    SDL_SetRenderDrawColor(renderer_, 30, 30, 40, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    if (frame == 0) PrintFirstPresent();
  }

 private:
  SDL_Renderer* renderer_ = nullptr;
};
