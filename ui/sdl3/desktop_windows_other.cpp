// The desktop's windows where there are no Windows user-interface services: no foreign
// windows of ours to minimise, and SDL's own box with its one OK button.
#include "ui/sdl3/desktop_windows.h"

namespace kiv::ui::sdl3 {
namespace {

class OtherDesktopWindows final : public IDesktopWindows {
 public:
  void EnumerateTopLevel(Visitor, void*) override {}
  WindowThreadProcess ThreadAndProcess(DesktopWindow) override { return {}; }
  uint32_t CurrentProcess() override { return 0; }
  uint32_t CurrentThread() override { return 0; }
  bool IsVisible(DesktopWindow) override { return false; }
  bool IsMinimized(DesktopWindow) override { return false; }
  DesktopWindow Owner(DesktopWindow) override { return nullptr; }
  void Show(DesktopWindow, int) override {}
  void ShowAsync(DesktopWindow, int) override {}

  Result<void> ShowOneButtonBox(MessageBoxKind kind, const std::string& title,
                                const std::string& message) override {
    if (!SDL_ShowSimpleMessageBox(KindRow(kind).sdl_flag, title.c_str(), message.c_str(), nullptr)) {
      return Error{ErrorCode::PlatformFailure, SDL_GetError(), 0};
    }
    return Ok();
  }
};

}  // namespace

IDesktopWindows& PlatformDesktopWindows() {
  static OtherDesktopWindows desktop;
  return desktop;
}

}  // namespace kiv::ui::sdl3
