// The window: open, shape, query, close.
#include <cstring>
#include <string>
#include <string_view>

#include "ui/sdl3/driver.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/window_tables.h"

namespace kiv::ui::sdl3 {
namespace {

void ApplySizeLimits(SDL_Window* window, int32_t min_width, int32_t min_height, AspectRatio aspect) {
  SDL_SetWindowMinimumSize(window, min_width, min_height);
  // Both calls every time, so Free lifts an earlier lock.
  const float ratio = AspectRatioValue(aspect);
  SDL_SetWindowAspectRatio(window, ratio, ratio);
}

// An X server refuses a property longer than a request can be (16 MiB with BIG-REQUESTS) with
// BadLength, and Xlib's default handler then ends the process; SDL hands the title to the
// server whole. Titles are kept far below that on every platform: OpenWindow, which has a
// result, refuses a longer one; SetWindowTitle, which has none, keeps the longest start of the
// title that ends on a whole character, so the window still shows what the host meant.
constexpr std::size_t kMaxTitleBytes = std::size_t{4} << 20;  // 4 MiB, as kTitleTooLong says

// The title as SDL takes it: up to its first NUL.
std::string_view TitleText(const std::string& title) { return {title.c_str(), std::strlen(title.c_str())}; }

// At most kMaxTitleBytes, cut before a UTF-8 continuation byte never.
std::string_view CappedTitle(std::string_view title) {
  if (title.size() <= kMaxTitleBytes) return title;
  std::size_t end = kMaxTitleBytes;
  while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
  return title.substr(0, end);
}

NativeWindow ReadNativeHandles(SDL_Window* window) {
  NativeWindow native;
  native.sdl_window = window;
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  for (const NativeRow& row : kNativeProperties) {
    const uintptr_t handle =
        row.window_is_number ? static_cast<uintptr_t>(SDL_GetNumberProperty(props, row.window_property, 0))
                             : reinterpret_cast<uintptr_t>(SDL_GetPointerProperty(props, row.window_property, nullptr));
    if (handle == 0) continue;
    native.kind = row.kind;
    native.window = handle;
    if (row.display_property != nullptr) native.display = SDL_GetPointerProperty(props, row.display_property, nullptr);
    break;
  }
  return native;
}

// SDL's destruction of a Wayland window takes the pointer and keyboard focus off it, then makes a
// round trip that can hand SDL an enter still queued for it (kwin sends one whenever the pointer
// comes back over the window), and SDL 3.2 then keeps the freed window as its focus: the next
// cursor change, a hidden pointer shown, the release of the current cursor, all redraw the
// pointer through it (SIGSEGV in Wayland_GetSystemCursor). Hidden first and synced, the window
// takes every enter the compositor sent while it is still there, and the compositor sends none to
// a surface it has unmapped; SDL's destruction then takes the focus off a live window.
void HideAndSyncBeforeDestruction(SDL_Window* window) {
  const char* video = SDL_GetCurrentVideoDriver();
  if (video == nullptr || !UnmapsBeforeDestruction(video)) return;
  SDL_HideWindow(window);
  SDL_SyncWindow(window);
}

// SDL switches the display to an exclusive mode at once, but takes the window for the mode's
// holder only when it reads the window manager's answer that the window went fullscreen; a window
// destroyed (or hidden) before that leaves the mode behind (SDL 3.4; SDL 3.2 sits out a 5 s grace
// in the destruction). Waiting for the answer first lets the destruction give the mode back. A
// window manager that never answers is waited for as long as SDL's grace after a mode switch
// lasts; SDL then gives the mode back itself.
void SettleExclusiveModeBeforeDestruction(SDL_Window* window, bool exclusive_asked) {
  if (!exclusive_asked || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return;
  SDL_SyncWindow(window);
}

}  // namespace

Result<void> SDL3UIDriver::OpenWindow(const WindowDesc& desc) {
  DriverState& s = *state;
  if (s.window) return Fail(ErrorCode::InvalidState, messages::kWindowAlreadyOpen);
  // Only while the driver holds SDL's video subsystem: before Initialize, after Shutdown or
  // headless, SDL_CreateWindow would start the subsystem by itself and no one would stop it.
  if (!s.VideoInitialized()) {
    // The cause Initialize saw on a headless driver; SDL's text of the moment belongs to
    // whatever called SDL last.
    const std::string_view why = s.headless_cause.empty() ? std::string_view(messages::kVideoNotInitialized)
                                                          : std::string_view(s.headless_cause);
    return Fail(ErrorCode::PlatformFailure, WithDetail(messages::kCreateWindowFailed, why));
  }

  const std::string_view title = TitleText(desc.title);
  if (title.size() > kMaxTitleBytes) return Fail(ErrorCode::InvalidArgument, messages::kTitleTooLong);
  // Made for drawing where the video driver draws with OpenGL (window_tables.h). Without a
  // usable OpenGL (no libGL, no GLX on the X server) SDL refuses such a window: then without.
  const char* video = SDL_GetCurrentVideoDriver();
  const SDL_WindowFlags flags = CreateFlagsFor(video != nullptr ? video : "");
  s.window.reset(SDL_CreateWindow(title.data(), desc.width, desc.height, flags));
  if (!s.window && flags != kCreateFlags)
    s.window.reset(SDL_CreateWindow(title.data(), desc.width, desc.height, kCreateFlags));
  if (!s.window) return Fail(ErrorCode::PlatformFailure, WithDetail(messages::kCreateWindowFailed, SDL_GetError()));
  SDL_Window* window = s.Window();
  s.window_id = SDL_GetWindowID(window);
  x11::SetUtf8Title(window, title.data());
  // Before the window is shown, so no click on it is read before the route is in place.
  x11::AttachButtonCopyFilter(window);

  s.fullscreen = desc.fullscreen;
  s.exclusive_fullscreen = desc.exclusive_fullscreen;
  s.fullscreen_width = desc.fullscreen_width;
  s.fullscreen_height = desc.fullscreen_height;
  s.monitor = desc.monitor;

  // Everything is settled while the window is hidden, so it is first seen in its final shape.
  ApplySizeLimits(window, desc.min_width, desc.min_height, desc.aspect);
  s.PlaceOnMonitor();
  if (s.fullscreen) {
    s.ApplyFullscreenMode();
    SDL_SetWindowFullscreen(window, true);
  }
  // On x11, SDL 3.2 and 3.4 alike wait in SDL_ShowWindow until the server has mapped the window,
  // so the flags read next are the shown window's.
  {
    const wayland::ShowWakeup wakeup(video);  // SDL 3.4's show through libdecor can wait for ever
    SDL_ShowWindow(window);
  }
  s.has_focus = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return Ok();
}

void SDL3UIDriver::CloseWindow() {
  DriverState& s = *state;
  if (s.window) {
    wayland::ReadAnswersBeforeClose(SDL_GetCurrentVideoDriver());
    SettleExclusiveModeBeforeDestruction(s.Window(), s.fullscreen && s.exclusive_fullscreen);
    HideAndSyncBeforeDestruction(s.Window());
    s.window.reset();
    s.window_id = 0;
    s.has_focus = false;
  }
  s.mouse_mode = MouseMode::Normal;
  s.relative_mouse = false;
}

void SDL3UIDriver::SetWindowTitle(StringView title) {
  SDL_Window* window = state->Window();
  if (window == nullptr) return;
  const std::string whole(title.view());
  const std::string text(CappedTitle(TitleText(whole)));
  SDL_SetWindowTitle(window, text.c_str());
  x11::SetUtf8Title(window, text.c_str());
}

void SDL3UIDriver::SetWindowSize(int32_t width, int32_t height) {
  SDL_Window* window = state->Window();
  if (window == nullptr) return;
  // Maximised, minimised and fullscreen windows take their size from elsewhere; the request is
  // dropped rather than kept for later.
  if ((SDL_GetWindowFlags(window) & kNoResizeFlags) != 0) return;
  SDL_SetWindowSize(window, width, height);
}

void SDL3UIDriver::SetSizeLimits(int32_t min_width, int32_t min_height, AspectRatio aspect) {
  if (SDL_Window* window = state->Window()) ApplySizeLimits(window, min_width, min_height, aspect);
}

void SDL3UIDriver::RaiseWindow() {
  if (SDL_Window* window = state->Window()) SDL_RaiseWindow(window);
}

float SDL3UIDriver::GetDisplayScale() const {
  SDL_Window* window = state->Window();
  const float scale =
      window != nullptr ? SDL_GetWindowDisplayScale(window) : SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
  // SDL answers 0 on failure; a scale the host multiplies by must never be 0 or negative.
  return scale > 0.0f ? scale : 1.0f;
}

DrawableSize SDL3UIDriver::GetDrawableSize() const {
  SDL_Window* window = state->Window();
  if (window == nullptr) return {};
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  return {width > 0 ? width : 0, height > 0 ? height : 0};
}

bool SDL3UIDriver::HasFocus() const { return state->has_focus; }

void SDL3UIDriver::SetTextInput(bool enabled) {
  SDL_Window* window = state->Window();
  if (window == nullptr) return;
  if (enabled) SDL_StartTextInput(window);
  else SDL_StopTextInput(window);
}

Result<NativeWindow> SDL3UIDriver::GetNativeWindow() const {
  SDL_Window* window = state->Window();
  if (window == nullptr) return Fail(ErrorCode::NotAvailable, messages::kWindowNotOpen);
  return ReadNativeHandles(window);
}

}  // namespace kiv::ui::sdl3
