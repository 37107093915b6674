// Lookup tables of the window operations, kept apart so each row can be checked on its own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <SDL3/SDL_video.h>

#include "ui/window.h"

namespace kiv::ui::sdl3 {

struct AspectRow {
  AspectRatio aspect;
  float ratio;  // width / height in single precision; 0 removes the lock
};

inline constexpr std::array<AspectRow, kAspectRatioCount> kAspectRatios{{
    {AspectRatio::Free, 0.0f},
    {AspectRatio::Ratio4x3, 4.0f / 3.0f},
    {AspectRatio::Ratio5x4, 5.0f / 4.0f},
    {AspectRatio::Ratio3x2, 3.0f / 2.0f},
    {AspectRatio::Ratio16x10, 16.0f / 10.0f},
    {AspectRatio::Ratio16x9, 16.0f / 9.0f},
    {AspectRatio::Ratio21x9, 21.0f / 9.0f},
    {AspectRatio::Ratio32x9, 32.0f / 9.0f},
}};

// The float SDL gets as both aspect bounds. Unknown values unlock rather than guess a shape.
constexpr float AspectRatioValue(AspectRatio aspect) {
  const auto index = static_cast<std::size_t>(aspect);
  return index < kAspectRatios.size() ? kAspectRatios[index].ratio : 0.0f;
}

constexpr bool AspectRowsInOrder() {
  for (std::size_t i = 0; i < kAspectRatios.size(); ++i)
    if (static_cast<std::size_t>(kAspectRatios[i].aspect) != i) return false;
  return true;
}
static_assert(AspectRowsInOrder(), "the table is indexed by the enumeration's value");

// The window properties that carry native handles, in the order they are tried: the first
// that gives a value decides the kind.
struct NativeRow {
  NativeWindowKind kind;
  const char* window_property;  // a pointer, or the number for X11
  bool window_is_number;
  const char* display_property;  // null: the kind has no display handle
};

inline constexpr std::array<NativeRow, 4> kNativeProperties{{
    {NativeWindowKind::Win32, "SDL.window.win32.hwnd", false, nullptr},
    {NativeWindowKind::Cocoa, "SDL.window.cocoa.window", false, nullptr},
    {NativeWindowKind::Wayland, "SDL.window.wayland.surface", false, "SDL.window.wayland.display"},
    {NativeWindowKind::X11, "SDL.window.x11.window", true, "SDL.window.x11.display"},
}};

static_assert(std::string_view(kNativeProperties[0].window_property) == SDL_PROP_WINDOW_WIN32_HWND_POINTER);
static_assert(std::string_view(kNativeProperties[1].window_property) == SDL_PROP_WINDOW_COCOA_WINDOW_POINTER);
static_assert(std::string_view(kNativeProperties[2].window_property) == SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER);
static_assert(std::string_view(kNativeProperties[2].display_property) == SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER);
static_assert(std::string_view(kNativeProperties[3].window_property) == SDL_PROP_WINDOW_X11_WINDOW_NUMBER);
static_assert(std::string_view(kNativeProperties[3].display_property) == SDL_PROP_WINDOW_X11_DISPLAY_POINTER);

inline constexpr SDL_WindowFlags kCreateFlags =
    SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
// While any of these is set a resize request is dropped.
inline constexpr SDL_WindowFlags kNoResizeFlags = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED;
static_assert(kCreateFlags == 0x2028 && kNoResizeFlags == 0xC1);

// What the window is also made for, per SDL video driver. SDL's renderer (OpenGL by default, and
// its software renderer, which presents through an OpenGL texture) and SDL_GL_CreateContext need
// an OpenGL window: made without, SDL destroys and remakes the window for the first renderer, so
// the host's native handle goes stale and the host sees the old window's focus lost, a minimise
// and a restore (x11), and OpenGL contexts are refused. Vulkan through SDL's renderer or GPU API
// takes either. Drivers with no OpenGL (dummy) or no desktop (offscreen) get none.
struct DrawingFlagsRow {
  std::string_view video_driver;
  SDL_WindowFlags flags;
};

inline constexpr std::array<DrawingFlagsRow, 3> kDrawingFlags{{
    {"x11", SDL_WINDOW_OPENGL},
    {"wayland", SDL_WINDOW_OPENGL},
    {"windows", SDL_WINDOW_OPENGL},
}};

constexpr SDL_WindowFlags CreateFlagsFor(std::string_view video_driver) {
  for (const DrawingFlagsRow& row : kDrawingFlags)
    if (row.video_driver == video_driver) return kCreateFlags | row.flags;
  return kCreateFlags;
}
static_assert(CreateFlagsFor("x11") == (kCreateFlags | SDL_WINDOW_OPENGL) && CreateFlagsFor("dummy") == kCreateFlags);

// The video drivers whose window CloseWindow hides, and syncs with the server, before it destroys
// it (window.cpp says why); on x11 the window goes as SDL alone destroys it.
inline constexpr std::array<std::string_view, 1> kUnmappedBeforeDestruction{"wayland"};

constexpr bool UnmapsBeforeDestruction(std::string_view video_driver) {
  for (const std::string_view name : kUnmappedBeforeDestruction)
    if (name == video_driver) return true;
  return false;
}

}  // namespace kiv::ui::sdl3
