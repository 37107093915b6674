// Which SDL window events the host hears about, and as what.
//
// The records carry only their kind: a listener that wants the new size, scale or focus asks
// the driver, which answers from SDL's current state.
#pragma once

#include <array>
#include <cstdint>

#include <SDL3/SDL.h>

#include "ui/events.h"

namespace kiv::ui::sdl3 {

enum class EventClass : uint8_t { Plain, Setup, MonitorUpdate };
enum class FocusEffect : uint8_t { None, Gained, Lost };

struct WindowEventRow {
  uint32_t sdl_type;
  UIEventKind kind;
  EventClass cls;
  FocusEffect focus;  // applied to DriverState::has_focus before the listener runs
};

// Every other window event (shown, hidden, exposed, moved, resized in window units, maximised,
// mouse enter and leave, hit test, ICC profile, safe area, occluded, fullscreen enter and leave,
// destroyed, HDR state) sends nothing. "Resized" follows the size in pixels, which is what the
// host renders at.
inline constexpr std::array<WindowEventRow, 8> kWindowEventTable = {{
    {SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, UIEventKind::Resized, EventClass::Setup, FocusEffect::None},
    {SDL_EVENT_WINDOW_MINIMIZED, UIEventKind::Minimized, EventClass::Plain, FocusEffect::None},
    {SDL_EVENT_WINDOW_RESTORED, UIEventKind::Restored, EventClass::Plain, FocusEffect::None},
    {SDL_EVENT_WINDOW_FOCUS_GAINED, UIEventKind::FocusChanged, EventClass::Setup, FocusEffect::Gained},
    {SDL_EVENT_WINDOW_FOCUS_LOST, UIEventKind::FocusChanged, EventClass::Setup, FocusEffect::Lost},
    {SDL_EVENT_WINDOW_CLOSE_REQUESTED, UIEventKind::CloseRequested, EventClass::Plain, FocusEffect::None},
    {SDL_EVENT_WINDOW_DISPLAY_CHANGED, UIEventKind::MonitorChanged, EventClass::MonitorUpdate, FocusEffect::None},
    {SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, UIEventKind::DisplayScaleChanged, EventClass::Setup, FocusEffect::None},
}};

constexpr const WindowEventRow* FindWindowEventRow(uint32_t sdl_type) {
  for (const WindowEventRow& row : kWindowEventTable) {
    if (row.sdl_type == sdl_type) return &row;
  }
  return nullptr;
}

// Events after which the window's pixel density may differ from the one read earlier.
constexpr bool MayChangePixelDensity(uint32_t sdl_type) {
  return sdl_type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED || sdl_type == SDL_EVENT_WINDOW_RESIZED ||
         sdl_type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED || sdl_type == SDL_EVENT_WINDOW_DISPLAY_CHANGED ||
         (sdl_type >= SDL_EVENT_DISPLAY_FIRST && sdl_type <= SDL_EVENT_DISPLAY_LAST);
}

}  // namespace kiv::ui::sdl3
