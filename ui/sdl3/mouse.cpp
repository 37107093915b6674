// Cursor shapes, mouse capture and mouse look.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

void SDL3UIDriver::SetCursor(bool, CursorShape) {}
void SDL3UIDriver::SetMouseMode(MouseMode) {}
void SDL3UIDriver::CaptureMouse(bool) {}

}  // namespace kiv::ui::sdl3
