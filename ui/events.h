// UI events, the input record and the listener through which the driver delivers them.
//
// Every record lives only for the listener call that receives it; a listener that needs the
// data later copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kiv::ui {

enum class UIEventKind : uint8_t {
  DisplayScaleChanged = 1,  // UISetupEvent: the window's display scale changed
  MonitorChanged = 2,       // MonitorUpdateEvent: the window is now on another display
  Minimized = 3,            // UIEvent
  Restored = 4,             // UIEvent
  FileDropped = 6,          // FileDropEvent
  Resized = 7,              // UISetupEvent: the window's size in pixels changed
  CloseRequested = 8,       // UIEvent: close the window, or quit the application
  FocusChanged = 9,         // UISetupEvent: keyboard focus gained or lost (ask HasFocus)
};

class UIEvent {
 public:
  explicit UIEvent(UIEventKind k) : kind(k) {}
  virtual ~UIEvent() = default;
  UIEventKind kind;
};

class UISetupEvent : public UIEvent {
 public:
  explicit UISetupEvent(UIEventKind k) : UIEvent(k) {}
  ~UISetupEvent() override = default;
  uint8_t setup_flag = 0;  // always 0 from this driver
};

class MonitorUpdateEvent : public UISetupEvent {
 public:
  MonitorUpdateEvent() : UISetupEvent(UIEventKind::MonitorChanged) {}
  ~MonitorUpdateEvent() override = default;
  uint8_t update_flag = 1;  // always 1 from this driver
};

class FileDropEvent : public UIEvent {
 public:
  explicit FileDropEvent(std::filesystem::path p) : UIEvent(UIEventKind::FileDropped), path(std::move(p)) {}
  ~FileDropEvent() override = default;
  std::filesystem::path path;  // the dropped file, in the platform's native path type
};

enum class InputEventKind : uint8_t {
  KeyDown = 0,     // key_code, modifiers, repeat
  KeyUp = 1,       // key_code, modifiers, repeat
  Text = 2,        // code_point
  MouseDown = 3,   // button, x, y
  MouseUp = 4,     // button, x, y
  MouseMove = 5,   // x, y, dx, dy
  MouseWheel = 6,  // x, y, wheel_x, wheel_y
};
// How many kinds there are: a table by kind has this many rows.
inline constexpr std::size_t kInputEventKindCount = static_cast<std::size_t>(InputEventKind::MouseWheel) + 1;

namespace KeyModifiers {
constexpr uint8_t Shift = 0x01;  // either Shift key
constexpr uint8_t Ctrl = 0x02;   // either Control key
constexpr uint8_t Alt = 0x04;    // either Alt key
}  // namespace KeyModifiers

enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2, X1 = 3, X2 = 4, Other = 5 };
// How many buttons there are: a table by button has this many rows.
inline constexpr std::size_t kMouseButtonCount = static_cast<std::size_t>(MouseButton::Other) + 1;

// One key, character or mouse event. Every field the kind does not use is 0.
struct InputEvent {
  InputEventKind kind;  // what happened
  uint8_t pad0;         // no data
  uint16_t key_code;    // Windows virtual-key code by physical position (ui/key_codes.h); never 0 in a key event
  uint8_t modifiers;    // KeyModifiers bits held during a key event
  uint8_t repeat;       // 1 for an automatic repeat of a held key
  uint8_t pad1[2];      // no data
  uint32_t code_point;  // one Unicode code point of typed text
  MouseButton button;   // the button of MouseDown / MouseUp; 0 otherwise
  uint8_t pad2[3];      // no data
  float x;              // pointer position in window pixels from the left; whole
  float y;              // pointer position in window pixels from the top; whole
  float dx;             // horizontal motion in pixels, not rounded
  float dy;             // vertical motion in pixels, not rounded
  float wheel_x;        // notches, positive to the right, a multiple of 1/120
  float wheel_y;        // notches, positive away from the user, a multiple of 1/120
  uint8_t reserved[8];  // always 0
  uint8_t reserved2;    // always 0
};

static_assert(sizeof(InputEvent) == 52 && alignof(InputEvent) == 4);
static_assert(offsetof(InputEvent, kind) == 0 && offsetof(InputEvent, key_code) == 2 &&
              offsetof(InputEvent, modifiers) == 4 && offsetof(InputEvent, repeat) == 5 &&
              offsetof(InputEvent, code_point) == 8 && offsetof(InputEvent, button) == 12 &&
              offsetof(InputEvent, x) == 16 && offsetof(InputEvent, y) == 20 && offsetof(InputEvent, dx) == 24 &&
              offsetof(InputEvent, dy) == 28 && offsetof(InputEvent, wheel_x) == 32 &&
              offsetof(InputEvent, wheel_y) == 36 && offsetof(InputEvent, reserved) == 40 &&
              offsetof(InputEvent, reserved2) == 48);
static_assert(sizeof(UIEventKind) == 1 && sizeof(InputEventKind) == 1 && sizeof(MouseButton) == 1);
// The event classes follow the Itanium layout every C++ compiler of the platform uses: the
// derived flags sit in the base's tail padding.
static_assert(sizeof(UIEvent) == 2 * sizeof(void*) && sizeof(UISetupEvent) == sizeof(UIEvent) &&
              sizeof(MonitorUpdateEvent) == sizeof(UIEvent));
static_assert(sizeof(FileDropEvent) == sizeof(UIEvent) + sizeof(std::filesystem::path));

// The host's listener. Calls arrive synchronously from PumpEvents, in SDL's queue order.
class IUIEventSink {
 public:
  virtual ~IUIEventSink() = default;
  virtual void OnEvent(const UIEvent& event) = 0;
  virtual void OnInput(const InputEvent& event) = 0;
};

}  // namespace kiv::ui
