// Raw SDL in the latency benchmark (bench/latency.py): one window, the loop a host without the
// module would write (wait with a time-out, then take what is queued), and the probe stamping
// each key, button and motion event as it is taken.
#include <cstdio>

#include <SDL3/SDL.h>

#include "bench/latency_probe.h"
#include "bench/latency_window.h"

namespace {

using kiv::bench::Input;

// False once the program should end.
bool Handle(const SDL_Event& e, kiv::bench::LatencyProbe& probe) {
  switch (e.type) {
    case SDL_EVENT_KEY_DOWN: probe.Record(Input::KeyDown); break;
    case SDL_EVENT_KEY_UP: probe.Record(Input::KeyUp); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: probe.Record(Input::ButtonDown); break;
    case SDL_EVENT_MOUSE_BUTTON_UP: probe.Record(Input::ButtonUp); break;
    case SDL_EVENT_MOUSE_MOTION: probe.Record(Input::Motion); break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED: probe.Focused(true); break;
    case SDL_EVENT_WINDOW_FOCUS_LOST: probe.Focused(false); break;
    case SDL_EVENT_QUIT: return false;
    default: break;
  }
  return true;
}

}  // namespace

int main() {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  // The module's window flags: shown once drawn, as its OpenWindow does.
  SDL_Window* window = SDL_CreateWindow("latency raw SDL", 640, 480,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (window == nullptr) {
    std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window);
  SDL_Renderer* renderer = kiv::bench::DrawOnce(window);
  int code = 0;
  {
    kiv::bench::LatencyProbe probe;
    probe.Focused((SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    probe.Ready(kiv::bench::X11WindowOf(window), static_cast<uint32_t>(SDL_GetVersion()));
    bool running = true;
    while (running && !probe.Quit()) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, kiv::bench::kWaitMs)) continue;
      running = Handle(e, probe);
      while (running && SDL_PollEvent(&e)) running = Handle(e, probe);
    }
    code = probe.active() ? 0 : 1;
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return code;
}
