// Input translation: keys, text and the mouse.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

uint16_t TranslateScancode(uint32_t) { return 0; }
MouseButton TranslateButton(uint8_t) { return MouseButton::Other; }
void DriverState::HandleKeyEvent(const SDL_KeyboardEvent&) {}
void DriverState::HandleTextInput(const SDL_TextInputEvent&) {}
void DriverState::HandleMouseEvent(const SDL_Event&) {}
float DriverState::PixelDensity() { return 1.0f; }

}  // namespace kiv::ui::sdl3
