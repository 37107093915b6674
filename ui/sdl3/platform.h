// What differs between the platforms the driver is built for, behind one small interface.
//
// Exactly one platform file is compiled into the driver; CMake chooses it (KIV_PLATFORM in
// ui/sdl3/sources.cmake), never the preprocessor:
//   platform_win32.cpp  Windows: the user-interface services (EnumWindows, ShowWindow, MessageBoxW)
//   platform_x11.cpp    Linux and the BSDs: SDL's x11 and wayland drivers, the Xlib error guard
//                       and the route of libwayland-client's messages
//   platform_none.cpp   anything else: what SDL gives on its own
// Beside every platform but x11, platform_no_x11.cpp gives the x11 and Wayland hooks below as
// no-ops. Shared code reaches platform services only through what this header declares. A new
// platform is a new platform_<name>.cpp defining NativePlatform(), and one more branch in
// sources.cmake.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

// The desktop's top-level windows, as the message box sees them (it minimises the visible
// windows of this process while a box is up and restores them afterwards), and the native
// one-button box. The defaults are a platform with no windows of ours to find and SDL's own
// one-button box; platform_win32.cpp overrides them all. Tests put a recording implementation
// in place with SetPlatformForTesting.
class IPlatform {
 public:
  // Called once per top-level window; returning false ends the enumeration.
  using Visitor = bool (*)(DesktopWindow window, void* context);

  virtual ~IPlatform() = default;
  virtual void EnumerateTopLevel(Visitor visit, void* context);
  [[nodiscard]] virtual WindowThreadProcess ThreadAndProcess(DesktopWindow window);
  [[nodiscard]] virtual uint32_t CurrentProcess();
  [[nodiscard]] virtual uint32_t CurrentThread();
  [[nodiscard]] virtual bool IsVisible(DesktopWindow window);
  [[nodiscard]] virtual bool IsMinimized(DesktopWindow window);
  [[nodiscard]] virtual DesktopWindow Owner(DesktopWindow window);
  // Waits for the window's thread to carry it out; only for windows of the calling thread.
  virtual void Show(DesktopWindow window, int command);
  // Posts the command to the window's thread and returns at once.
  virtual void ShowAsync(DesktopWindow window, int command);
  // A modal box with the system's one OK button, on top of everything, with no owner.
  virtual Result<void> ShowOneButtonBox(MessageBoxKind kind, const std::string& title, const std::string& message);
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
IPlatform& Platform();
// Puts `replacement` in place for the whole process (null: the platform's again) and returns
// the one it replaces (null when that was the platform's).
IPlatform* SetPlatformForTesting(IPlatform* replacement);
// The platform's own, defined by the one platform file in the build.
IPlatform& NativePlatform();

// While the driver runs on SDL's x11 driver, an Xlib error handler that lets BadWindow pass for
// the requests SDL makes about windows that can vanish under it. Process-wide and counted, so
// it is not part of the replaceable interface above: each Install is paired with one Remove;
// the first installs, the last restores. Only platform_x11.cpp does anything here.
namespace x11 {
void InstallErrorGuard();
void RemoveErrorGuard();

// One Install, removed when the object goes.
class ErrorGuard {
 public:
  ErrorGuard() = default;
  static ErrorGuard Install() {
    InstallErrorGuard();
    ErrorGuard guard;
    guard.installed_ = true;
    return guard;
  }
  ~ErrorGuard() {
    if (installed_) RemoveErrorGuard();
  }
  ErrorGuard(ErrorGuard&& other) noexcept : installed_(std::exchange(other.installed_, false)) {}
  ErrorGuard& operator=(ErrorGuard&& other) noexcept {
    if (this != &other) {
      if (installed_) RemoveErrorGuard();
      installed_ = std::exchange(other.installed_, false);
    }
    return *this;
  }
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;

 private:
  bool installed_ = false;
};

// While the driver runs on SDL's x11 driver: SDL acts on one XInput2 copy of each pointer button
// event, with the button after the pointer's button map (see platform_x11.cpp). Process-wide
// and counted like the guard; called on the UI thread, after the video subsystem started and
// before it stops. SDL's connection is known once SDL has a window: OpenWindow attaches the
// route to it. The other platforms do nothing here.
void InstallButtonCopyFilter();
void RemoveButtonCopyFilter();
void AttachButtonCopyFilter(SDL_Window* window);

// One InstallButtonCopyFilter, removed when the object goes.
class ButtonCopyFilter {
 public:
  ButtonCopyFilter() = default;
  static ButtonCopyFilter Install() {
    InstallButtonCopyFilter();
    ButtonCopyFilter filter;
    filter.installed_ = true;
    return filter;
  }
  ~ButtonCopyFilter() {
    if (installed_) RemoveButtonCopyFilter();
  }
  ButtonCopyFilter(ButtonCopyFilter&& other) noexcept : installed_(std::exchange(other.installed_, false)) {}
  ButtonCopyFilter& operator=(ButtonCopyFilter&& other) noexcept {
    if (this != &other) {
      if (installed_) RemoveButtonCopyFilter();
      installed_ = std::exchange(other.installed_, false);
    }
    return *this;
  }
  ButtonCopyFilter(const ButtonCopyFilter&) = delete;
  ButtonCopyFilter& operator=(const ButtonCopyFilter&) = delete;

 private:
  bool installed_ = false;
};

// The window's title as UTF-8 for the window manager, whatever the locale: SDL 3.2 and 3.4
// convert the title through the C library's locale, and in a process that never called
// setlocale (most C++ hosts) they set no _NET_WM_NAME and put the UTF-8 bytes in WM_NAME as if
// they were Latin-1. Sets _NET_WM_NAME (UTF8_STRING) after SDL set its title; never touches the
// locale. Only platform_x11.cpp does anything here, and only for a window on SDL's x11 driver.
void SetUtf8Title(SDL_Window* window, const char* title);
}  // namespace x11

// SDL probes for a Wayland compositor each time its video subsystem starts, also where there is
// no Wayland session, and libwayland-client writes its complaint about that ("error:
// XDG_RUNTIME_DIR is invalid or not set in the environment.") straight to stderr, once per probe.
// RouteClientLog sends libwayland-client's messages to the driver's log instead, as warnings,
// each distinct text once per process. It does so only where the process has not loaded that
// library before the driver: a host that uses Wayland itself keeps its own log handler.
// Process-wide and for the life of the process (libwayland-client has no way to read the
// handler back). Only platform_x11.cpp does anything here.
namespace wayland {
void RouteClientLog();

// SDL 3.4 waits for a shown window's first configure inside libdecor's dispatch with no
// time-out, and a cursor thread of SDL's own reads the same connection: when that thread has
// read the configure first, nothing more arrives and SDL_ShowWindow never returns (libdecor
// without a plugin: about 1 show in 400 on mutter, 1 in 100 on weston). While a ShowWakeup lives,
// a thread of the driver makes a round trip on a queue of its own every 250 ms, which gives
// libdecor's wait something to read. Only on SDL's wayland driver of SDL 3.4 and later (3.2 waits
// with wl_display_dispatch and starts no such thread); only platform_x11.cpp does anything here.
void* StartShowWakeup(const char* video_driver);  // the driver SDL runs
void StopShowWakeup(void* wakeup);

// Before the driver's window goes on SDL's wayland driver: a round trip on SDL's own queue, so
// that what the compositor has answered so far is handled while the window still has its shell
// surface. SDL asks for an activation token when it shows or raises a window (after every
// message box too) and sends the activation once it reads the token; a window closed before
// the next pump has it read inside its own destruction, after the shell surface has gone, and
// sway 1.7 crashes on an activation of a surface in that state. Only platform_x11.cpp does
// anything here.
void ReadAnswersBeforeClose(const char* video_driver);  // the driver SDL runs

class ShowWakeup {
 public:
  explicit ShowWakeup(const char* video_driver) : wakeup_(StartShowWakeup(video_driver)) {}
  ~ShowWakeup() { StopShowWakeup(wakeup_); }
  ShowWakeup(const ShowWakeup&) = delete;
  ShowWakeup& operator=(const ShowWakeup&) = delete;

 private:
  void* wakeup_;
};
}  // namespace wayland

}  // namespace kiv::ui::sdl3
