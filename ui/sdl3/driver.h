// The SDL3 implementation of the UI driver.
//
// Each concern lives in its own file: driver.cpp (lifecycle), window.cpp, fullscreen.cpp,
// events.cpp, input.cpp, mouse.cpp, message_box.cpp, file_dialog.cpp, desktop.cpp.
#pragma once

#include <memory>
#include <string>

#include "base/settings.h"
#include "settings/setting.h"
#include "ui/driver.h"
#include "ui/sdl3/state.h"

namespace kiv::ui::sdl3 {

class SDL3UIDriver final : public IUIDriver, public SettingOwner {
 public:
  static constexpr char kGroupName[] = "ui.sdl";
  static constexpr char kVideoDriverName[] = "video_driver";
  static constexpr char kVideoDriverDescription[] =
      "SDL video driver, empty for SDL's default; dummy runs with no display";
  // The bare code 2 (free text) is what the contract gives this setting: the registry, not the
  // driver, owns the codes, so there is no named value to use here. Keep it as it is.
  static constexpr uint8_t kVideoDriverConstraint = 2;

  SDL3UIDriver();
  ~SDL3UIDriver() override;

  [[nodiscard]] StringView Name() const override;
  Result<void> Initialize(IUIHost& host) override;
  void Shutdown() override;
  [[nodiscard]] bool HasDisplay() const override;

  Result<void> OpenWindow(const WindowDesc& desc) override;
  void CloseWindow() override;
  void SetWindowTitle(StringView title) override;
  void SetWindowSize(int32_t width, int32_t height) override;
  void SetSizeLimits(int32_t min_width, int32_t min_height, AspectRatio aspect) override;
  void SetFullscreen(bool enabled, bool exclusive, int32_t monitor, int32_t width, int32_t height) override;
  void RaiseWindow() override;

  void SetCursor(bool visible, CursorShape shape) override;
  void SetMouseMode(MouseMode mode) override;
  void CaptureMouse(bool capture) override;

  [[nodiscard]] float GetDisplayScale() const override;
  [[nodiscard]] DrawableSize GetDrawableSize() const override;
  [[nodiscard]] bool HasFocus() const override;
  void SetTextInput(bool enabled) override;
  [[nodiscard]] Result<NativeWindow> GetNativeWindow() const override;

  bool PumpEvents(IUIEventSink& sink, int32_t timeout_ms) override;
  bool Wake() override;

  Result<int32_t> ShowMessageBox(MessageBoxKind kind, StringView title, StringView message,
                                 ListView<std::string> buttons) override;
  Result<std::vector<std::filesystem::path>> ShowFileDialog(const FileDialogRequest& request) override;

  [[nodiscard]] std::vector<MonitorInfo> EnumerateMonitors() override;
  [[nodiscard]] std::vector<LocaleInfo> GetPreferredLocales() override;
  [[nodiscard]] std::string GetClipboardText() override;
  void SetClipboardText(StringView text) override;

  // For tests in this tree, which link the driver directly.
  [[nodiscard]] DriverState& State() { return *state; }
  [[nodiscard]] Setting<std::string>& VideoDriverSetting() { return video_driver; }

 private:
  Setting<std::string> video_driver;
  std::unique_ptr<DriverState> state;
};

}  // namespace kiv::ui::sdl3
