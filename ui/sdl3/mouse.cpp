// Cursor shapes, mouse capture and mouse look.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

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

void LeaveMouseLook(DriverState& s) {
  if (SDL_Window* window = s.Window(); window != nullptr && s.relative_mouse) {
    SDL_SetWindowRelativeMouseMode(window, false);
  }
  // Also a capture the host asked for itself: mouse look owns the capture while it is on.
  SDL_CaptureMouse(false);
  s.relative_mouse = false;
}

// Pointer lock when SDL grants it; otherwise every motion is measured from the aim and the
// pointer put back there (the motion translation does that while relative_mouse is false).
void EnterMouseLook(DriverState& s, SDL_Window* window) {
  (void)SDL_CaptureMouse(true);
  if (SDL_SetWindowRelativeMouseMode(window, true)) {
    s.relative_mouse = true;
    return;
  }
  Warning(messages::kNoPointerLock, SDL_GetError());
  if (WarpMovesPointer()) s.WarpToMouseLookAim();
}

// Video drivers whose warp does not move the pointer. A Wayland compositor moves it only under
// a pointer constraint, and only if it honours the hint; SDL still reports the motion at once.
constexpr std::array<std::string_view, 1> kDriversThatCannotWarp{"wayland"};

// The middle, in whole units, of the part of [lo, lo + size) inside [screen_lo, screen_lo +
// screen_size); of the screen's span when they do not meet.
int MiddleOnScreen(int lo, int size, int screen_lo, int screen_size) {
  const int from = std::max(lo, screen_lo);
  const int to = std::min(lo + size, screen_lo + screen_size);
  return from < to ? from + (to - from) / 2 : screen_lo + screen_size / 2;
}

}  // namespace

bool WarpMovesPointer() {
  const char* name = SDL_GetCurrentVideoDriver();
  if (name == nullptr) return true;
  return std::find(kDriversThatCannotWarp.begin(), kDriversThatCannotWarp.end(), name) == kDriversThatCannotWarp.end();
}

// The pointer can move some way in every direction from the middle of the part of the window on
// the screen: it stops at the screen's edges, and a window's edge stops it unless it is captured.
// Whole units: the middle of an odd size lies between two pixels, and a pointer only stops on one.
SDL_FPoint MouseLookAim(SDL_Window* window) {
  int width = 0;
  int height = 0;
  if (!SDL_GetWindowSize(window, &width, &height)) width = height = 0;
  int x = width / 2;
  int y = height / 2;
  int left = 0;
  int top = 0;
  SDL_Rect screen{};
  if (const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
      width > 0 && height > 0 && display != 0 && SDL_GetWindowPosition(window, &left, &top) &&
      SDL_GetDisplayBounds(display, &screen) && screen.w > 0 && screen.h > 0) {
    x = MiddleOnScreen(0, width, screen.x - left, screen.w);
    y = MiddleOnScreen(0, height, screen.y - top, screen.h);
  }
  return {static_cast<float>(x), static_cast<float>(y)};
}

SDL_Point WindowOrigin(SDL_Window* window) {
  SDL_Point origin{};
  if (!SDL_GetWindowPosition(window, &origin.x, &origin.y)) origin = {};
  return origin;
}

void DriverState::WarpToMouseLookAim() {
  SDL_Window* w = Window();
  const SDL_FPoint aim = MouseLookAim(w);
  const SDL_Point origin = WindowOrigin(w);
  SDL_WarpMouseInWindow(w, aim.x, aim.y);
  look_anchor = SDL_FPoint{static_cast<float>(origin.x) + aim.x, static_cast<float>(origin.y) + aim.y};
}

// A window that moved or changed size under a pointer held still by mouse look gives no motion
// (motion is measured in desktop coordinates), but the old point may now lie off the window or
// near an edge: the pointer goes to the new aim at once, and the warp's own motion reports 0.
void DriverState::KeepMouseLookAim() {
  if (Recentring() && look_anchor && WarpMovesPointer()) WarpToMouseLookAim();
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
  s.look_anchor.reset();
  // Without a window the mode waits: a window opened later recentres (without capture).
  if (mode == MouseMode::Look) {
    if (SDL_Window* window = s.Window()) EnterMouseLook(s, window);
  }
}

void SDL3UIDriver::CaptureMouse(bool capture) { SDL_CaptureMouse(capture); }

}  // namespace kiv::ui::sdl3
