// The desktop's top-level windows, as the message box sees them: it minimises the visible
// windows of this process while a box is up and restores them afterwards, and it shows the
// native one-button box.
//
// On Windows these are the user-interface services (EnumWindows, ShowWindow, MessageBoxW...);
// elsewhere there are no windows of ours to find and the one-button box is SDL's. Tests put a
// recording implementation in place with SetDesktopWindowsForTesting.
#pragma once

#include <cstdint>
#include <string>

#include <SDL3/SDL.h>

#include "ui/dialogs.h"
#include "ui/result.h"

namespace kiv::ui::sdl3 {

// An opaque top-level window handle (an HWND on Windows).
using DesktopWindow = void*;

// Show commands, with the values Windows gives them.
inline constexpr int kShowRestore = 9;         // SW_RESTORE
inline constexpr int kShowForceMinimize = 11;  // SW_FORCEMINIMIZE

struct WindowThreadProcess {
  uint32_t thread = 0;
  uint32_t process = 0;
};

class IDesktopWindows {
 public:
  // Called once per top-level window; returning false ends the enumeration.
  using Visitor = bool (*)(DesktopWindow window, void* context);

  virtual ~IDesktopWindows() = default;
  virtual void EnumerateTopLevel(Visitor visit, void* context) = 0;
  [[nodiscard]] virtual WindowThreadProcess ThreadAndProcess(DesktopWindow window) = 0;
  [[nodiscard]] virtual uint32_t CurrentProcess() = 0;
  [[nodiscard]] virtual uint32_t CurrentThread() = 0;
  [[nodiscard]] virtual bool IsVisible(DesktopWindow window) = 0;
  [[nodiscard]] virtual bool IsMinimized(DesktopWindow window) = 0;
  [[nodiscard]] virtual DesktopWindow Owner(DesktopWindow window) = 0;
  // Waits for the window's thread to carry it out; only for windows of the calling thread.
  virtual void Show(DesktopWindow window, int command) = 0;
  // Posts the command to the window's thread and returns at once.
  virtual void ShowAsync(DesktopWindow window, int command) = 0;
  // A modal box with the system's one OK button, on top of everything, with no owner.
  virtual Result<void> ShowOneButtonBox(MessageBoxKind kind, const std::string& title,
                                        const std::string& message) = 0;
};

// What a message box kind means to each platform.
struct MessageBoxKindRow {
  MessageBoxKind kind;
  SDL_MessageBoxFlags sdl_flag;
  uint32_t native_style;  // icon | MB_SETFOREGROUND | MB_TOPMOST, with MB_OK (0)
};

inline constexpr MessageBoxKindRow kMessageBoxKinds[] = {
    {MessageBoxKind::Info, SDL_MESSAGEBOX_INFORMATION, 0x50040},
    {MessageBoxKind::Warning, SDL_MESSAGEBOX_WARNING, 0x50030},
    {MessageBoxKind::Error, SDL_MESSAGEBOX_ERROR, 0x50010},
};

// The row of a kind; an unknown value is Info.
constexpr const MessageBoxKindRow& KindRow(MessageBoxKind kind) {
  for (const MessageBoxKindRow& row : kMessageBoxKinds) {
    if (row.kind == kind) return row;
  }
  return kMessageBoxKinds[0];
}

// The implementation in use: the one set for testing, else the platform's.
IDesktopWindows& DesktopWindows();
// Puts `replacement` in place for the whole process (null: the platform's again) and returns
// the one it replaces (null when that was the platform's).
IDesktopWindows* SetDesktopWindowsForTesting(IDesktopWindows* replacement);
// The platform's own, defined in desktop_windows_win32.cpp or desktop_windows_other.cpp.
IDesktopWindows& PlatformDesktopWindows();

}  // namespace kiv::ui::sdl3
