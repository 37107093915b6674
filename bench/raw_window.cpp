// The raw SDL program the demo host's memory is measured against: one window of the demo's
// size and flags with the demo's renderer (SDL's software renderer on the window surface),
// cleared and presented each frame while events are taken, for N frames (bench/demo_frame.h,
// which says when the first frame has been presented, for the start-up row).
#include <cstdio>
#include <cstdlib>

#include <SDL3/SDL.h>

#include "bench/demo_frame.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("raw", 900, 600, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (window == nullptr) return 1;
  SDL_ShowWindow(window);
  {
    DemoFrames drawn(window);
    for (int frame = 0; frame < frames; ++frame) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 16)) {
        while (SDL_PollEvent(&e)) {}
      }
      drawn.Present(frame);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
