// Fullscreen modes and placement on a numbered monitor.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

void SDL3UIDriver::SetFullscreen(bool, bool, int32_t, int32_t, int32_t) {}
void DriverState::PlaceOnMonitor() {}
void DriverState::ApplyFullscreenMode() {}

}  // namespace kiv::ui::sdl3
