// Driver lifecycle: construction, Initialize, Shutdown, HasDisplay, destruction.
#include "ui/sdl3/driver.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ui/sdl3/log.h"

namespace kiv::ui::sdl3 {
namespace {

// Asks SDL for the `video_driver` setting's driver, if it names one. SDL_VIDEO_DRIVER in the
// environment (or a hint of override priority) wins over it, as SDL users expect; the choice is
// never silent: the driver asked for, and by whom, is logged here, the one SDL started later.
void AskForVideoDriver(const std::string& wanted) {
  if (!wanted.empty() && SDL_SetHint(SDL_HINT_VIDEO_DRIVER, wanted.c_str())) {
    Info(messages::kVideoDriverAsked, wanted);
    return;
  }
  const char* hint = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
  if (hint == nullptr || *hint == '\0') return;
  if (wanted.empty()) {
    Info(messages::kVideoDriverAskedBySdl, hint);
  } else if (wanted == hint) {
    Info(messages::kVideoDriverAsked, wanted);
  } else {
    Info(messages::kVideoDriverOverridden, hint, wanted);
  }
}

}  // namespace

SDL3UIDriver::SDL3UIDriver()
    : SettingOwner(kGroupName),
      video_driver(*this, kVideoDriverName, std::string(), kVideoDriverDescription, kVideoDriverConstraint),
      state(std::make_unique<DriverState>()) {}

SDL3UIDriver::~SDL3UIDriver() {
  // An exception out of a destructor ends the process anyway; say so explicitly.
  try {
    Shutdown();
  } catch (...) {
    std::terminate();
  }
}

StringView SDL3UIDriver::Name() const { return {"sdl3", 4}; }

Result<void> SDL3UIDriver::Initialize(IUIHost& host) {
  DriverState& s = *state;
  s.host = &host;
  s.ui_thread = std::this_thread::get_id();

  if (Result<void> registered = host.GetSettingsRegistry()->Register(*this); !registered) return registered;

  // The host owns SIGINT and SIGTERM (SDL would turn them into a quit of its own). A choice
  // of this module, not a workaround: it stays.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL follows a close request of the last window with a quit of its own; the host decides
  // what a close request means (it may ask to save first and stay), so only a real quit may
  // end the pump for good. SDL's documented default in 3.2 and 3.4, not a fault: it stays.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // With the pointer hidden SDL turns repeated warps to one spot into relative mode of its own,
  // which would freeze the recentring fallback of mouse look at the centre. SDL's default in
  // 3.2.10 (the hint is read in 3.4.14 too); it stays as long as mouse look has that fallback.
  SDL_SetHint(SDL_HINT_MOUSE_EMULATE_WARP_WITH_RELATIVE, "0");
  // The click that brings the window the focus is a click: hosts act on it, as SDL 3.2 mostly
  // let them. SDL drops a press that comes within 10 ms of the focus (x11) or that focused the
  // window (Wayland) unless this is set, and with SDL 3.4's button copies on x11 that is every
  // focusing click. A choice of this module: it stays.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  AskForVideoDriver(video_driver.Get());
  wayland::RouteClientLog();

  std::string cause;
  // Pinned: every box and dialog, on any thread and from the first, then shows by the driver
  // that runs here (SDL picks a box by the hint, not by the running driver, when one is unset).
  VideoReference reference = VideoReference::Start(cause, true);
  if (!reference) {
    Warning(messages::kHeadless, cause);
    s.headless_cause = std::move(cause);
    return Ok();
  }
  RunningVideo& running = s.video.emplace();
  running.reference = std::move(reference);
  s.headless_cause.clear();
  const char* name = SDL_GetCurrentVideoDriver();
  Info(messages::kVideoDriver, name != nullptr ? name : "unknown");
  if (name != nullptr && std::strcmp(name, "x11") == 0) {
    // SDL takes Wayland by itself only from a compositor with wp_fifo_v1, and otherwise x11 on
    // the session's XWayland: said, since a host on a Wayland desktop does not expect it.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') Info(messages::kVideoDriverXwayland);
    running.x11_guard = x11::ErrorGuard::Install();
    running.button_copy_filter = x11::ButtonCopyFilter::Install();
  }

  s.wake_event_type = SDL_RegisterEvents(1);
  if (s.wake_event_type == 0) {
    // SDL's text is taken before Shutdown: stopping the subsystem can replace it with an
    // unrelated one.
    std::string message = WithDetail(messages::kRegisterEventsFailed, SDL_GetError());
    Shutdown();
    return Fail(ErrorCode::PlatformFailure, std::move(message));
  }
  return Ok();
}

void SDL3UIDriver::Shutdown() {
  DriverState& s = *state;
  // The cursors go first, and a hidden pointer is shown again, while the window is still there:
  // both redraw the pointer's cursor through SDL's pointer focus, which SDL 3.2 on kwin can leave
  // on the freed window when the window's destruction handles a pointer enter still in the queue
  // (SDL's own stop of its mouse shows the pointer, too).
  for (CursorHandle& cursor : s.cursors) cursor.reset();
  if (s.Window() != nullptr) SDL_ShowCursor();
  CloseWindow();  // the window and the mouse mode go exactly as when the host closes it
  s.video.reset();  // the button route comes off, video stops, then the x11 guard comes off
  s.headless_cause.clear();
  if (s.host != nullptr) {
    (void)s.host->GetSettingsRegistry()->Unregister(*this);
    s.host = nullptr;
  }
}

bool SDL3UIDriver::HasDisplay() const {
  if (!state->VideoInitialized()) return false;
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr && std::strcmp(name, "dummy") != 0;
}

}  // namespace kiv::ui::sdl3
