// Message boxes: modal, from any thread, with or without the driver's window.
//
// While a box is up the visible top-level windows of this process are minimised, so the box
// cannot end up hidden behind a topmost game window; they are restored whatever the box gave.
#include <optional>
#include <string>
#include <vector>

#include "ui/sdl3/driver.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/platform.h"
#include "ui/sdl3/thread_memory.h"
#include "ui/sdl3/video_scope.h"

namespace kiv::ui::sdl3 {
namespace {

// Windows' own box (MessageBoxW) touches none of SDL's state.
#if defined(_WIN32)
constexpr bool kNativeOneButtonBox = true;
#else
constexpr bool kNativeOneButtonBox = false;
#endif

struct MinimizedWindow {
  DesktopWindow window;
  bool same_thread;  // the window belongs to the thread that shows the box
};

// Visits one top-level window: minimises it when it is a visible, unowned, not yet minimised
// window of this process and records it for the restore.
bool MinimizeOwnWindow(DesktopWindow window, void* context) {
  auto& minimized = *static_cast<std::vector<MinimizedWindow>*>(context);
  IPlatform& desktop = Platform();
  const WindowThreadProcess owner = desktop.ThreadAndProcess(window);
  if (owner.process != desktop.CurrentProcess()) return true;
  if (!desktop.IsVisible(window)) return true;
  if (desktop.IsMinimized(window)) return true;
  if (desktop.Owner(window) != nullptr) return true;

  const bool same_thread = owner.thread == desktop.CurrentThread();
  // A window of another thread is changed by a posted command: waiting for a thread that may
  // itself be waiting for us would deadlock.
  if (same_thread) desktop.Show(window, kShowForceMinimize);
  else desktop.ShowAsync(window, kShowForceMinimize);
  minimized.push_back({window, same_thread});
  return true;
}

void RestoreWindows(const std::vector<MinimizedWindow>& minimized) {
  IPlatform& desktop = Platform();
  for (const MinimizedWindow& entry : minimized) {
    if (entry.same_thread) desktop.Show(entry.window, kShowRestore);
    else desktop.ShowAsync(entry.window, kShowRestore);
  }
}

// Return chooses the first button and Escape the last; both keys choose a lone button.
SDL_MessageBoxButtonFlags ButtonFlags(std::size_t index, std::size_t count) {
  SDL_MessageBoxButtonFlags flags = 0;
  if (index == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  if (index + 1 == count) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  return flags;
}

Result<int32_t> ShowSdlMessageBox(MessageBoxKind kind, const std::string& title, const std::string& message,
                                  ListView<std::string> buttons) {
  std::vector<SDL_MessageBoxButtonData> data;
  data.reserve(buttons.size());
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    data.push_back({ButtonFlags(i, buttons.size()), static_cast<int>(i), buttons[i].c_str()});
  }
  const SDL_MessageBoxData box{KindRow(kind).sdl_flag,        nullptr,     title.c_str(), message.c_str(),
                               static_cast<int>(data.size()), data.data(), nullptr};
  int chosen = -1;
  if (!SDL_ShowMessageBox(&box, &chosen)) return Fail(ErrorCode::PlatformFailure, SDL_GetError());
  // Closed without a choice: that is the Escape button's meaning too.
  if (chosen < 0) return static_cast<int32_t>(buttons.size()) - 1;
  return chosen;
}

Result<int32_t> RunMessageBox(MessageBoxKind kind, const std::string& title, const std::string& message,
                              ListView<std::string> buttons) {
  std::vector<MinimizedWindow> minimized;
  Platform().EnumerateTopLevel(MinimizeOwnWindow, &minimized);

  Result<int32_t> result = 0;
  if (buttons.size() == 1) {
    // Elsewhere than on Windows the one-button box is SDL's too.
    std::optional<PumpPause> paused;
    if (!kNativeOneButtonBox) paused.emplace();
    // The label is not shown: the native box has the system's own OK button.
    Result<void> shown = Platform().ShowOneButtonBox(kind, title, message);
    if (!shown) result = std::move(shown.error());
  } else {
    const PumpPause paused;
    result = ShowSdlMessageBox(kind, title, message, buttons);
  }

  RestoreWindows(minimized);
  return result;
}

}  // namespace

Result<int32_t> SDL3UIDriver::ShowMessageBox(MessageBoxKind kind, StringView title, StringView message,
                                             ListView<std::string> buttons) {
  ThreadMemory::FreeAtThreadExit(state->ui_thread);
  VideoScope video(*state);
  if (!video.initialized) {
    Warning(messages::kNoMessageBoxDriver, video.error);
    return Fail(ErrorCode::PlatformFailure, video.error);
  }
  return RunMessageBox(kind, title.str(), message.str(), buttons);
}

}  // namespace kiv::ui::sdl3
