// The UI driver interface a host drives. Slot order is the contract: never reorder.
//
// The thread that calls Initialize is the UI thread; every operation except Wake,
// ShowMessageBox and ShowFileDialog is called on it. Nothing is thrown across this interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/views.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"
#include "ui/driver_base.h"
#include "ui/events.h"
#include "ui/host.h"
#include "ui/pointer.h"
#include "ui/result.h"
#include "ui/window.h"

namespace kiv::ui {

// Declares the calls through which a host runs one window and its input, as pure virtual functions
// that a driver must all define. A host initializes the driver, opens a window, then calls
// PumpEvents repeatedly, and events reach its sink during that call. Operations whose failure
// needs explaining return a Result with an error, while the others have only a plain value or
// nothing to report. A function inserted between two others would shift every later slot, and a
// host built against the old order would then call the wrong one.
class IUIDriver : public IDriver {
 public:
  // The numbers count the destructor once. Under the Itanium ABI it takes two vtable entries, so
  // Name, numbered 1, sits at index 2 there.
  ~IUIDriver() override = default;                                                            // 0
  [[nodiscard]] virtual StringView Name() const = 0;                                          // 1: "sdl3"
  virtual Result<void> Initialize(IUIHost& host) = 0;                                         // 2
  virtual void Shutdown() = 0;                                                                // 3
  [[nodiscard]] virtual bool HasDisplay() const = 0;                                          // 4
  virtual Result<void> OpenWindow(const WindowDesc& desc) = 0;                                // 5
  virtual void CloseWindow() = 0;                                                             // 6
  virtual void SetWindowTitle(StringView title) = 0;                                          // 7
  virtual void SetWindowSize(int32_t width, int32_t height) = 0;                              // 8
  virtual void SetSizeLimits(int32_t min_width, int32_t min_height, AspectRatio aspect) = 0;  // 9
  virtual void SetFullscreen(bool enabled, bool exclusive, int32_t monitor, int32_t width,
                             int32_t height) = 0;                          // 10
  virtual void RaiseWindow() = 0;                                          // 11
  virtual void SetCursor(bool visible, CursorShape shape) = 0;             // 12
  virtual void SetMouseMode(MouseMode mode) = 0;                           // 13
  virtual void CaptureMouse(bool capture) = 0;                             // 14
  // DisplayScaleChanged carries no scale, so a listener has to ask for the new value here.
  [[nodiscard]] virtual float GetDisplayScale() const = 0;                 // 15
  // A Resized event likewise brings no dimensions with it.
  [[nodiscard]] virtual DrawableSize GetDrawableSize() const = 0;          // 16
  // FocusChanged is sent for both gain and loss, and only this answer tells them apart.
  [[nodiscard]] virtual bool HasFocus() const = 0;                         // 17
  virtual void SetTextInput(bool enabled) = 0;                             // 18
  [[nodiscard]] virtual Result<NativeWindow> GetNativeWindow() const = 0;  // 19
  virtual bool PumpEvents(IUIEventSink& sink, int32_t timeout_ms) = 0;     // 20
  virtual bool Wake() = 0;                                                 // 21
  virtual Result<int32_t> ShowMessageBox(MessageBoxKind kind, StringView title, StringView message,
                                         ListView<std::string> buttons) = 0;                                // 22
  virtual Result<std::vector<std::filesystem::path>> ShowFileDialog(const FileDialogRequest& request) = 0;  // 23
  [[nodiscard]] virtual std::vector<MonitorInfo> EnumerateMonitors() = 0;                                   // 24
  [[nodiscard]] virtual std::vector<LocaleInfo> GetPreferredLocales() = 0;                                  // 25
  [[nodiscard]] virtual std::string GetClipboardText() = 0;                                                 // 26
  virtual void SetClipboardText(StringView text) = 0;                                                       // 27
};

}  // namespace kiv::ui
