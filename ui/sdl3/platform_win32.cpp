// Windows: the desktop's top-level windows and the one-button box through the user-interface
// services. SDL has no x11 driver here, so the x11 error guard does nothing.
#include <windows.h>

#include "base/text.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/platform.h"

namespace kiv::ui::sdl3 {
namespace {

HWND ToHwnd(DesktopWindow window) { return static_cast<HWND>(window); }

// EnumWindows hands its callback a single LPARAM, so the visitor and its context travel together
// behind one pointer. The struct can live on EnumerateTopLevel's stack because EnumWindows returns
// only after the last callback.
struct Enumeration {
  IPlatform::Visitor visit;
  void* context;
};

BOOL CALLBACK VisitOne(HWND window, LPARAM lparam) {
  const auto* enumeration = reinterpret_cast<const Enumeration*>(lparam);
  // FALSE makes EnumWindows stop, which is how a visitor's false ends the enumeration.
  return enumeration->visit(window, enumeration->context) ? TRUE : FALSE;
}

class Win32Platform final : public IPlatform {
 public:
  void EnumerateTopLevel(Visitor visit, void* context) override {
    Enumeration enumeration{visit, context};
    EnumWindows(VisitOne, reinterpret_cast<LPARAM>(&enumeration));
  }
  WindowThreadProcess ThreadAndProcess(DesktopWindow window) override {
    // Stays 0 when the window has been destroyed since it was enumerated, so MinimizeOwnWindow's
    // process comparison skips it.
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(ToHwnd(window), &process);
    return {static_cast<uint32_t>(thread), static_cast<uint32_t>(process)};
  }
  uint32_t CurrentProcess() override { return static_cast<uint32_t>(GetCurrentProcessId()); }
  uint32_t CurrentThread() override { return static_cast<uint32_t>(GetCurrentThreadId()); }
  bool IsVisible(DesktopWindow window) override { return IsWindowVisible(ToHwnd(window)) != FALSE; }
  bool IsMinimized(DesktopWindow window) override { return IsIconic(ToHwnd(window)) != FALSE; }
  DesktopWindow Owner(DesktopWindow window) override { return GetWindow(ToHwnd(window), GW_OWNER); }
  void Show(DesktopWindow window, int command) override { ShowWindow(ToHwnd(window), command); }
  void ShowAsync(DesktopWindow window, int command) override { ShowWindowAsync(ToHwnd(window), command); }

  Result<void> ShowOneButtonBox(MessageBoxKind kind, const std::string& title, const std::string& message) override {
    // Named locals keep the UTF-16 buffers alive while the box is up; wchar_t is 16 bits on
    // Windows, so the casts below keep the code units as they are.
    const std::u16string text = string::ToUTF16(message);
    const std::u16string caption = string::ToUTF16(title);
    const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
                                   reinterpret_cast<LPCWSTR>(caption.c_str()), KindRow(kind).native_style);
    // With MB_OK, closing the box or pressing Escape also answers IDOK, so 0 means that no box
    // could be shown.
    if (answer == 0) return Fail(ErrorCode::PlatformFailure, messages::kMessageBoxWFailed);
    return Ok();
  }
};

static_assert(kShowRestore == SW_RESTORE && kShowForceMinimize == SW_FORCEMINIMIZE);
// For Info: 0x40 (icon) | 0x10000 (foreground) | 0x40000 (topmost) = 0x50040. A mismatch with
// kMessageBoxKinds' literals stops the build.
static_assert(MB_OK == 0 && (MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST) == 0x50040 &&
              (MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST) == 0x50030 &&
              (MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST) == 0x50010);

}  // namespace

IPlatform& NativePlatform() {
  // Built on the first call, which may come from any thread; it has no data members, so callers
  // share it without a lock.
  static Win32Platform platform;
  return platform;
}

}  // namespace kiv::ui::sdl3
