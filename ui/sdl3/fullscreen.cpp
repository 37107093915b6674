// Fullscreen modes and placement on a numbered monitor.
#include "ui/sdl3/driver.h"
#include "ui/sdl3/log.h"

namespace kiv::ui::sdl3 {

static_assert(SDL_WINDOWPOS_CENTERED_DISPLAY(0) == 0x2FFF0000u);

void SDL3UIDriver::SetFullscreen(bool enabled, bool exclusive, int32_t monitor, int32_t width, int32_t height) {
  DriverState& s = *state;
  SDL_Window* window = s.Window();
  // A later window takes its parameters from its own description, so nothing is kept here.
  if (window == nullptr) return;

  const int32_t previous_monitor = s.monitor;
  s.fullscreen = enabled;
  s.exclusive_fullscreen = exclusive;
  s.fullscreen_width = width;
  s.fullscreen_height = height;
  s.monitor = monitor;

  if (monitor != previous_monitor) {
    // A fullscreen window cannot move: leave fullscreen and let the window system finish before
    // placing it.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window, false);
      SDL_SyncWindow(window);
    }
    s.PlaceOnMonitor();
  }
  // Also when leaving fullscreen, so the mode is ready for the next time.
  s.ApplyFullscreenMode();
  SDL_SetWindowFullscreen(window, enabled);
}

void DriverState::PlaceOnMonitor() {
  SDL_Window* w = Window();
  if (w == nullptr || monitor <= 0) return;
  int count = 0;
  const SdlArray<SDL_DisplayID> displays(SDL_GetDisplays(&count));
  if (!displays) return;
  if (monitor <= count) {
    const SDL_DisplayID id = displays.get()[monitor - 1];
    SDL_SetWindowPosition(w, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(id)),
                          static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(id)));
  } else {
    Warning(messages::kMonitorMissing, monitor, int32_t{count});
  }
}

void DriverState::ApplyFullscreenMode() {
  SDL_Window* w = Window();
  if (w == nullptr) return;
  if (!exclusive_fullscreen) {
    SDL_SetWindowFullscreenMode(w, nullptr);
    return;
  }

  const SDL_DisplayID display = SDL_GetDisplayForWindow(w);
  int32_t width = fullscreen_width;
  int32_t height = fullscreen_height;
  if (width <= 0 || height <= 0) {
    const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
    if (desktop == nullptr) {
      Warning(messages::kNoDesktopMode, display);
      SDL_SetWindowFullscreenMode(w, nullptr);
      return;
    }
    width = desktop->w;
    height = desktop->h;
  }

  SDL_DisplayMode mode{};
  if (!SDL_GetClosestFullscreenDisplayMode(display, width, height, 0.0f, true, &mode)) {
    Warning(messages::kNoModeNear, display, width, height);
    SDL_SetWindowFullscreenMode(w, nullptr);
    return;
  }
  if (SDL_SetWindowFullscreenMode(w, &mode)) {
    Info(messages::kExclusiveMode, int32_t{mode.w}, int32_t{mode.h}, mode.refresh_rate, display);
  } else {
    Warning(messages::kModeRefused, int32_t{mode.w}, int32_t{mode.h}, SDL_GetError());
  }
}

}  // namespace kiv::ui::sdl3
