// The window: open, shape, query, close.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

Result<void> SDL3UIDriver::OpenWindow(const WindowDesc&) {
  return Error{ErrorCode::PlatformFailure, "not built yet", 0};
}
void SDL3UIDriver::CloseWindow() {}
void SDL3UIDriver::SetWindowTitle(StringView) {}
void SDL3UIDriver::SetWindowSize(int32_t, int32_t) {}
void SDL3UIDriver::SetSizeLimits(int32_t, int32_t, AspectRatio) {}
void SDL3UIDriver::RaiseWindow() {}
float SDL3UIDriver::GetDisplayScale() const { return 1.0f; }
DrawableSize SDL3UIDriver::GetDrawableSize() const { return {}; }
bool SDL3UIDriver::HasFocus() const { return state->has_focus; }
void SDL3UIDriver::SetTextInput(bool) {}
Result<NativeWindow> SDL3UIDriver::GetNativeWindow() const {
  return Error{ErrorCode::NotAvailable, "the window is not open", 0};
}

}  // namespace kiv::ui::sdl3
