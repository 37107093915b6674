// Message boxes.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

Result<int32_t> SDL3UIDriver::ShowMessageBox(MessageBoxKind, StringView, StringView, ListView<std::string>) {
  return Error{ErrorCode::PlatformFailure, "not built yet", 0};
}

}  // namespace kiv::ui::sdl3
