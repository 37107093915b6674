// Records of the window operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Window;

namespace kiv::ui {

// Aspect-ratio locks, width : height. Values 8 and above act like Free.
enum class AspectRatio : uint8_t {
  Free = 0,
  Ratio4x3 = 1,
  Ratio5x4 = 2,
  Ratio3x2 = 3,
  Ratio16x10 = 4,
  Ratio16x9 = 5,
  Ratio21x9 = 6,
  Ratio32x9 = 7,
};
// How many ratios there are: a table by ratio has this many rows.
inline constexpr std::size_t kAspectRatioCount = static_cast<std::size_t>(AspectRatio::Ratio32x9) + 1;

struct WindowDesc {
  std::string title;                       // UTF-8; an embedded NUL ends it
  int32_t width = 0;                       // initial width, window coordinates
  int32_t height = 0;                      // initial height, window coordinates
  int32_t min_width = 0;                   // minimum width
  int32_t min_height = 0;                  // minimum height
  AspectRatio aspect = AspectRatio::Free;  // aspect lock
  bool fullscreen = false;                 // open fullscreen
  bool exclusive_fullscreen = false;       // in an exclusive display mode rather than borderless
  int32_t monitor = 0;                     // 1-based display to centre on; 0 or less: SDL's placement
  uint32_t reserved = 0;                   // not read by the driver
  int32_t fullscreen_width = 0;            // wanted exclusive mode width; 0 or less: the desktop's
  int32_t fullscreen_height = 0;           // wanted exclusive mode height; 0 or less: the desktop's
};

enum class NativeWindowKind : uint8_t { None = 0, Win32 = 1, Cocoa = 2, Wayland = 3, X11 = 4 };

// Platform handles of the open window, valid until it closes. Owns nothing.
struct NativeWindow {
  NativeWindowKind kind = NativeWindowKind::None;
  uintptr_t window = 0;              // HWND, NSWindow, wl_surface, or the X11 window number itself
  void* display = nullptr;           // wl_display or X11 Display; null otherwise
  void* reserved = nullptr;          // always null
  SDL_Window* sdl_window = nullptr;  // the SDL window
};

struct DrawableSize {
  int32_t width = 0;   // pixels, never negative
  int32_t height = 0;  // pixels, never negative
};

static_assert(sizeof(AspectRatio) == 1 && sizeof(NativeWindowKind) == 1);
static_assert(offsetof(NativeWindow, window) == 8 && offsetof(NativeWindow, display) == 16 &&
              offsetof(NativeWindow, reserved) == 24 && offsetof(NativeWindow, sdl_window) == 32 &&
              sizeof(NativeWindow) == 40);
static_assert(sizeof(DrawableSize) == 8 && offsetof(DrawableSize, height) == 4);

}  // namespace kiv::ui
