// Cursor shapes, mouse capture and mouse look.
#include <algorithm>
#include <array>
#include <cstddef>

#include "ui/sdl3/driver.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/pointer_tables.h"

namespace kiv::ui::sdl3 {
namespace {

// Selects the shape's cursor, making it first if need be. A cursor SDL could not make stays
// null, so the next call for the shape tries again.
void SelectCursor(DriverState& s, CursorShape shape) {
  SDL_SystemCursor id{};
  if (!SystemCursorFor(shape, id)) return;
  CursorHandle& cursor = s.cursors[static_cast<std::size_t>(shape)];
  if (!cursor) cursor.reset(SDL_CreateSystemCursor(id));
  if (cursor) SDL_SetCursor(cursor.get());
}

void WarpToCentre(SDL_Window* window) {
  const SDL_FPoint aim = MouseLookAim(window);
  SDL_WarpMouseInWindow(window, aim.x, aim.y);
}

void LeaveMouseLook(DriverState& s) {
  if (SDL_Window* window = s.Window(); window != nullptr && s.relative_mouse) {
    SDL_SetWindowRelativeMouseMode(window, false);
  }
  // Also a capture the host asked for itself: mouse look owns the capture while it is on.
  SDL_CaptureMouse(false);
  s.relative_mouse = false;
}

// Pointer lock when SDL grants it; otherwise every motion is measured from the centre and the
// pointer put back there (the motion translation does that while relative_mouse is false).
void EnterMouseLook(DriverState& s, SDL_Window* window) {
  (void)SDL_CaptureMouse(true);
  if (SDL_SetWindowRelativeMouseMode(window, true)) {
    s.relative_mouse = true;
    return;
  }
  Warning(messages::kNoPointerLock, SDL_GetError());
  WarpToCentre(window);
}

}  // namespace

SDL_FPoint MouseLookAim(SDL_Window* window) {
  int width = 0;
  int height = 0;
  if (!SDL_GetWindowSize(window, &width, &height)) width = height = 0;
  // Whole units: the centre of an odd size lies between two pixels, and a pointer only stops on one.
  int x = width / 2;
  int y = height / 2;
  // A pointer also stays on the screen: the nearest point of the window's display instead.
  int left = 0;
  int top = 0;
  SDL_Rect screen{};
  if (const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
      display != 0 && SDL_GetWindowPosition(window, &left, &top) && SDL_GetDisplayBounds(display, &screen) &&
      screen.w > 0 && screen.h > 0) {
    x = std::clamp(x, screen.x - left, screen.x + screen.w - 1 - left);
    y = std::clamp(y, screen.y - top, screen.y + screen.h - 1 - top);
  }
  return {static_cast<float>(x), static_cast<float>(y)};
}

bool SystemCursorFor(CursorShape shape, SDL_SystemCursor& cursor) {
  const auto index = static_cast<std::size_t>(shape);
  if (index >= kSystemCursors.size()) return false;
  cursor = kSystemCursors[index];
  return true;
}

void SDL3UIDriver::SetCursor(bool visible, CursorShape shape) {
  SelectCursor(*state, shape);
  if (visible) SDL_ShowCursor();
  else SDL_HideCursor();
}

void SDL3UIDriver::SetMouseMode(MouseMode mode) {
  DriverState& s = *state;
  if (s.mouse_mode == MouseMode::Look) LeaveMouseLook(s);
  s.mouse_mode = mode;
  // Without a window the mode waits: a window opened later recentres (without capture).
  if (mode == MouseMode::Look) {
    if (SDL_Window* window = s.Window()) EnterMouseLook(s, window);
  }
}

void SDL3UIDriver::CaptureMouse(bool capture) { SDL_CaptureMouse(capture); }

}  // namespace kiv::ui::sdl3
