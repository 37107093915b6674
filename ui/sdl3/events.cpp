// The event pump, window events, file drops and Wake.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

bool SDL3UIDriver::PumpEvents(IUIEventSink&, int32_t) { return !state->quit_requested; }
bool SDL3UIDriver::Wake() {
  const uint32_t type = state->wake_event_type;
  if (type == 0) return false;
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  return SDL_PushEvent(&event);
}
void DriverState::DispatchEvent(const SDL_Event&) {}
void DriverState::HandleWindowEvent(const SDL_WindowEvent&) {}
void DriverState::HandleDropFile(const SDL_DropEvent&) {}

}  // namespace kiv::ui::sdl3
