// The driver's one log category and every line it writes, in one list.
#pragma once

#include <string>
#include <string_view>

#include <SDL3/SDL.h>

#include "base/log.h"

namespace kiv::ui::sdl3 {

inline constinit log::LogCategory kUiLog{"ui", "Windows, presenters, overlays and ImGui", 0xFFFF};

// Every text is the contract's, word for word: its mixed capitals ("Exclusive fullscreen mode",
// "No desktop mode", lower case elsewhere), the SDL function names inside them and the comma in
// "..., {}" are what hosts and their tests match. Never tidy them; add a new text here, never
// a literal at its call site.
namespace messages {
// Info
inline constexpr char kVideoDriver[] = "SDL video driver: {}";
inline constexpr char kVideoDriverAsked[] = "video driver asked for: {} (ui.sdl.video_driver)";
inline constexpr char kVideoDriverAskedBySdl[] = "video driver asked for: {} (SDL_VIDEO_DRIVER)";
inline constexpr char kVideoDriverOverridden[] =
    "video driver asked for: {} (SDL_VIDEO_DRIVER, which wins over ui.sdl.video_driver = {})";
inline constexpr char kVideoDriverXwayland[] =
    "SDL video driver x11 is XWayland here: WAYLAND_DISPLAY is set (ui.sdl.video_driver = wayland asks for Wayland)";
inline constexpr char kExclusiveMode[] = "Exclusive fullscreen mode {}x{} @ {:.3g}Hz on display {}";
// Warning
inline constexpr char kHeadless[] = "no video driver, running headless: {}";
inline constexpr char kMonitorMissing[] = "monitor is {} but only {} display(s) present, using default";
inline constexpr char kNoDesktopMode[] = "No desktop mode for display {}, staying borderless";
inline constexpr char kNoModeNear[] = "Display {} has no mode near {}x{}, staying borderless";
inline constexpr char kModeRefused[] = "SDL_SetWindowFullscreenMode({}x{}) failed: {}";
inline constexpr char kNoPointerLock[] = "pointer lock is unavailable, mouse look recenters the pointer instead, {}";
inline constexpr char kWaylandClientLog[] = "Wayland client library: {}";
inline constexpr char kNoMessageBoxDriver[] = "no usable message box driver, {}";
// Error messages handed to the host
inline constexpr char kCreateWindowFailed[] = "SDL_CreateWindow failed: {}";
inline constexpr char kRegisterEventsFailed[] = "SDL_RegisterEvents failed: {}";
inline constexpr char kWindowAlreadyOpen[] = "a window is already open";
inline constexpr char kWindowNotOpen[] = "the window is not open";
inline constexpr char kMessageBoxWFailed[] = "MessageBoxW failed";
inline constexpr char kFileDialogFailed[] = "SDL_ShowFileDialogWithProperties failed";
inline constexpr char kCreatePropertiesFailed[] = "SDL_CreateProperties failed";
inline constexpr char kTitleTooLong[] = "the title is longer than 4 MiB";
// SDL's own words, for a window asked for while the driver holds no video subsystem and SDL
// has said nothing since.
inline constexpr char kVideoNotInitialized[] = "Video subsystem has not been initialized";

// The two error texts above that carry one detail each, "...: {}". They are spliced by
// WithDetail, not formatted: fmt's formatting engine would be compiled into the module for these
// two texts alone, about a third of its code (the log lines are formatted by kivbase).
constexpr bool HasOnePlaceholder(std::string_view text) {
  int placeholders = 0, braces = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      ++placeholders;
      ++i;
    } else if (text[i] == '{' || text[i] == '}') {
      ++braces;
    }
  }
  return placeholders == 1 && braces == 0;
}
static_assert(HasOnePlaceholder(kCreateWindowFailed) && HasOnePlaceholder(kRegisterEventsFailed));
}  // namespace messages

// `text` with its one "{}" replaced by `detail`, taken as it is (braces in it are not read).
inline std::string WithDetail(std::string_view text, std::string_view detail) {
  const std::size_t at = text.find("{}");
  std::string out(text.substr(0, at));
  if (at == std::string_view::npos) return out;
  out.append(detail).append(text.substr(at + 2));
  return out;
}

// SDL's text for the failure it has just reported, or `fallback` when it gave none: a failure
// never reaches the host with an empty text.
inline std::string SdlErrorOr(const char* fallback) {
  const char* text = SDL_GetError();
  return (text != nullptr && *text != '\0') ? std::string(text) : std::string(fallback);
}

template <class... Args>
void Info(fmt::format_string<Args...> format, Args&&... args) {
  log::Write(kUiLog, log::Level::Info, format, std::forward<Args>(args)...);
}

template <class... Args>
void Warning(fmt::format_string<Args...> format, Args&&... args) {
  log::Write(kUiLog, log::Level::Warning, format, std::forward<Args>(args)...);
}

}  // namespace kiv::ui::sdl3
