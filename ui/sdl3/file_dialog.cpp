// File dialogs.
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {

Result<std::vector<std::filesystem::path>> SDL3UIDriver::ShowFileDialog(const FileDialogRequest&) {
  return Error{ErrorCode::PlatformFailure, "not built yet", 0};
}

}  // namespace kiv::ui::sdl3
