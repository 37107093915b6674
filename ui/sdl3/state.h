// The state block every driver operation shares. The UI thread owns it; no lock is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <SDL3/SDL.h>

#include "ui/driver.h"
#include "ui/sdl3/platform.h"
#include "ui/sdl3/sdl_handles.h"
#include "ui/sdl3/video_scope.h"

namespace kiv::ui::sdl3 {

constexpr std::size_t kCursorCount = kCursorShapeCount;

// What Initialize holds while the driver runs on a video driver. The members go in the reverse
// of their order here: the button route comes off while SDL's connection is still there,
// video stops (closing SDL's connections reads the last X errors), then the x11 guard comes off.
struct RunningVideo {
  x11::ErrorGuard x11_guard;  // on SDL's x11 driver only
  VideoReference reference;
  x11::ButtonCopyFilter button_copy_filter;  // on SDL's x11 driver only
};

struct DriverState {
  IUIHost* host = nullptr;            // set by Initialize, cleared by Shutdown
  std::optional<RunningVideo> video;  // set by Initialize when video started, reset by Shutdown
  std::string headless_cause;         // SDL's text when Initialize could not start video
  WindowHandle window;                // the one window, or null
  uint32_t window_id = 0;             // SDL's id of `window`, 0 when none
  uint32_t wake_event_type = 0;       // SDL event type of Wake, 0 when none; never cleared
  bool fullscreen = false;            // fullscreen requested
  bool exclusive_fullscreen = false;  // in an exclusive display mode
  int32_t fullscreen_width = 0;       // wanted exclusive width; 0 or less: the desktop's
  int32_t fullscreen_height = 0;      // wanted exclusive height; 0 or less: the desktop's
  int32_t monitor = 0;                // 1-based display for the window; 0 or less: none
  bool has_focus = false;             // the window has keyboard focus
  bool quit_requested = false;        // an SDL quit was seen; never cleared
  MouseMode mouse_mode = MouseMode::Normal;        // last mode given to SetMouseMode
  bool relative_mouse = false;                     // SDL relative mode is on for the window
  std::array<CursorHandle, kCursorCount> cursors;  // made on first use, released by Shutdown
  // Mouse look without pointer lock: where the pointer was last put, in desktop coordinates (the
  // window's position then plus the aim); none until it first is. SetMouseMode clears it.
  std::optional<SDL_FPoint> look_anchor;
  // The thread that called Initialize. Kept as the full id rather than a 32-bit hash of it,
  // so no two threads can ever compare equal.
  std::thread::id ui_thread;
  IUIEventSink* event_sink = nullptr;  // listener of the running PumpEvents, else null
  // Pixel density of the window for mouse events: read on first use and again after every event
  // that can change it, or for another window. 0 means "read it before use".
  float pixel_density = 0.0f;
  uint32_t pixel_density_window = 0;  // window_id that pixel_density was read for

  [[nodiscard]] SDL_Window* Window() const { return window.get(); }
  // Initialize started SDL's video subsystem and Shutdown has not stopped it.
  [[nodiscard]] bool VideoInitialized() const { return video.has_value(); }

  // Fullscreen and placement.
  void PlaceOnMonitor();
  void ApplyFullscreenMode();

  // The event pump.
  void DispatchEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleDropFile(const SDL_DropEvent& event);

  // Input translation.
  void HandleKeyEvent(const SDL_KeyboardEvent& event);
  void HandleTextInput(const SDL_TextInputEvent& event);
  void HandleMouseEvent(const SDL_Event& event);
  [[nodiscard]] float PixelDensity();
  // Mouse look without pointer lock: motion is measured from a point the pointer is kept at.
  [[nodiscard]] bool Recentring() const {
    return mouse_mode == MouseMode::Look && !relative_mouse && Window() != nullptr;
  }
  void RecentrePointer(const SDL_MouseMotionEvent& motion, float density, InputEvent& record);
  void WarpToMouseLookAim();
  // After the window moved or changed size: the pointer mouse look holds goes to the new aim.
  void KeepMouseLookAim();

  void Send(const UIEvent& event) const {
    if (event_sink != nullptr) event_sink->OnEvent(event);
  }
  void Send(const InputEvent& event) const {
    if (event_sink != nullptr) event_sink->OnInput(event);
  }
};

// Where mouse look without pointer lock keeps the pointer, in window coordinates: the middle, in
// whole units, of the part of the window on its display (of the display when none is).
SDL_FPoint MouseLookAim(SDL_Window* window);
// The window's position on the desktop; 0,0 when SDL cannot give it.
SDL_Point WindowOrigin(SDL_Window* window);
// Whether SDL's warp moves the pointer on the running video driver: not on Wayland, where SDL
// reports a motion to the target while the compositor leaves the pointer where it was.
bool WarpMovesPointer();
// Scancode to Windows virtual-key code; 0 for a key without one.
uint16_t TranslateScancode(uint32_t scancode);
// SDL button number to MouseButton.
MouseButton TranslateButton(uint8_t sdl_button);
// The SDL system cursor a shape shows; false for a value that names no shape.
bool SystemCursorFor(CursorShape shape, SDL_SystemCursor& cursor);

}  // namespace kiv::ui::sdl3
