// Input translation: keys, text and the mouse.
#include <cstdint>
#include <cstring>

#include "ui/sdl3/driver.h"
#include "ui/sdl3/key_table.h"

namespace kiv::ui::sdl3 {
namespace {

// Rounds toward zero without a call into libm, which std::trunc makes on baseline x86-64; it
// runs several times per mouse event. Floats from 2^23 up are whole already (NaN stays NaN).
// The integer round trip also gives -0.3 a plain 0, not the -0 the host was never promised.
float Trunc(float v) {
  constexpr float kWhole = 8388608.0f;
  return (v > -kWhole && v < kWhole) ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

// Whole window pixels, toward zero.
float ToPixel(float window_units, float density) { return Trunc(window_units * density); }

// Wheel amounts as whole 1/120ths of a notch, toward zero: the host's unit.
float ToWheelNotches(float amount) { return Trunc(amount * 120.0f) / 120.0f; }

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

InputEventKind MouseKind(uint32_t type) {
  switch (type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN: return InputEventKind::MouseDown;
    case SDL_EVENT_MOUSE_BUTTON_UP: return InputEventKind::MouseUp;
    case SDL_EVENT_MOUSE_WHEEL: return InputEventKind::MouseWheel;
    default: return InputEventKind::MouseMove;
  }
}

}  // namespace

uint16_t TranslateScancode(uint32_t scancode) { return KeyCodeFor(scancode); }
MouseButton TranslateButton(uint8_t sdl_button) { return ButtonFor(sdl_button); }

void DriverState::HandleKeyEvent(const SDL_KeyboardEvent& event) {
  const uint16_t key_code = TranslateScancode(event.scancode);
  if (key_code == 0) return;
  InputEvent record{};
  record.kind = event.type == SDL_EVENT_KEY_DOWN ? InputEventKind::KeyDown : InputEventKind::KeyUp;
  record.key_code = key_code;
  record.modifiers = ModifiersFor(event.mod);
  record.repeat = event.repeat ? 1 : 0;
  Send(record);
}

void DriverState::HandleTextInput(const SDL_TextInputEvent& event) {
  const char* text = event.text;
  if (text == nullptr || *text == '\0') return;
  size_t remaining = std::strlen(text);
  InputEvent record{};
  record.kind = InputEventKind::Text;
  while (remaining > 0) {
    const char* before = text;
    record.code_point = SDL_StepUTF8(&text, &remaining);
    if (text == before) return;  // SDL stops only at the end; never spin if it does not advance
    // SDL passes some malformed sequences on as values above U+10FFFF; the host gets code points.
    // Seen with SDL 3.2.10; 3.4.14's SDL_StepUTF8 maps those to U+FFFD itself, so this check
    // can go when 3.2 is no longer supported.
    if (!IsScalarValue(record.code_point)) record.code_point = kReplacementCharacter;
    Send(record);
  }
}

// SDL's answer costs about as much as taking the event from the queue, so it is kept for as
// long as nothing can have changed it: the same window, and no pixel-size, scale or display
// event seen since (the dispatcher clears it on those).
float DriverState::PixelDensity() {
  if (pixel_density > 0.0f && pixel_density_window == window_id) return pixel_density;
  SDL_Window* w = Window();
  if (w == nullptr) return 1.0f;
  const float density = SDL_GetWindowPixelDensity(w);
  pixel_density = density > 0.0f ? density : 1.0f;  // also catches NaN
  pixel_density_window = window_id;
  return pixel_density;
}

void DriverState::HandleMouseEvent(const SDL_Event& event) {
  const float d = PixelDensity();
  InputEvent record{};
  record.kind = MouseKind(event.type);
  switch (record.kind) {
    case InputEventKind::MouseDown:
    case InputEventKind::MouseUp:
      record.button = TranslateButton(event.button.button);
      record.x = ToPixel(event.button.x, d);
      record.y = ToPixel(event.button.y, d);
      break;
    case InputEventKind::MouseWheel:
      record.x = ToPixel(event.wheel.mouse_x, d);
      record.y = ToPixel(event.wheel.mouse_y, d);
      record.wheel_x = ToWheelNotches(event.wheel.x);
      record.wheel_y = ToWheelNotches(event.wheel.y);
      break;
    default:
      record.x = ToPixel(event.motion.x, d);
      record.y = ToPixel(event.motion.y, d);
      record.dx = event.motion.xrel * d;
      record.dy = event.motion.yrel * d;
      if (Recentring()) RecentrePointer(event.motion, d, record);
      break;
  }
  Send(record);
}

// Mouse look without pointer lock: each motion is measured from where the pointer was put, the
// aim (MouseLookAim), in desktop coordinates, so that a window that moved since gives no motion
// of its own; then the pointer is put back at the aim so it never reaches an edge. The aim is a
// point a warp lands on exactly, so the warp's own motion reports 0 and does not warp again.
// Where a warp cannot move the pointer (Wayland), the motion stays SDL's own, from where the
// pointer really was.
void DriverState::RecentrePointer(const SDL_MouseMotionEvent& motion, float density, InputEvent& record) {
  if (!WarpMovesPointer()) return;
  SDL_Window* w = Window();
  const SDL_Point origin = WindowOrigin(w);
  const SDL_FPoint aim = MouseLookAim(w);
  // Until the pointer is first put at the aim (mouse look chosen before the window opened),
  // motion is measured from the aim itself.
  const SDL_FPoint from = look_anchor ? *look_anchor : SDL_FPoint{origin.x + aim.x, origin.y + aim.y};
  record.dx = (static_cast<float>(origin.x) + motion.x - from.x) * density;
  record.dy = (static_cast<float>(origin.y) + motion.y - from.y) * density;
  if (motion.x != aim.x || motion.y != aim.y) WarpToMouseLookAim();
}

}  // namespace kiv::ui::sdl3
