// The system cursor of each cursor shape, as a table a test can walk row by row.
#pragma once

#include <array>

#include <SDL3/SDL_mouse.h>

#include "ui/pointer.h"

namespace kiv::ui::sdl3 {

// Indexed by CursorShape.
inline constexpr std::array<SDL_SystemCursor, kCursorShapeCount> kSystemCursors = {
    SDL_SYSTEM_CURSOR_DEFAULT,      // Arrow
    SDL_SYSTEM_CURSOR_TEXT,         // IBeam
    SDL_SYSTEM_CURSOR_MOVE,         // Move
    SDL_SYSTEM_CURSOR_NS_RESIZE,    // ResizeNS
    SDL_SYSTEM_CURSOR_EW_RESIZE,    // ResizeEW
    SDL_SYSTEM_CURSOR_NESW_RESIZE,  // ResizeNESW
    SDL_SYSTEM_CURSOR_NWSE_RESIZE,  // ResizeNWSE
    SDL_SYSTEM_CURSOR_POINTER,      // Hand
    SDL_SYSTEM_CURSOR_NOT_ALLOWED,  // NotAllowed
};

}  // namespace kiv::ui::sdl3
