// Keys typed with xdotool on a real X server and what the host receives for each. One table
// for every suite that types real keys (the Linux event tests and the Windows tests under
// Wine), so both platforms are held to the same answer: the key by where it sits on a US
// keyboard, as its Windows virtual-key code, with the Shift, Ctrl and Alt bits.
#pragma once

#include <cstdint>
#include <ostream>

namespace kiv::test {

struct KeyCase {
  const char* xdotool;  // the argument of `xdotool key`: a chord of X key names, e.g. "shift+a"
  uint16_t key_code;    // InputEvent::key_code of the KeyDown of the chord's last key
  uint8_t modifiers;    // InputEvent::modifiers of that KeyDown (Shift 1, Ctrl 2, Alt 4)
};

inline constexpr uint8_t kShift = 0x01;
inline constexpr uint8_t kCtrl = 0x02;
inline constexpr uint8_t kAlt = 0x04;

// Chords the window managers of the tests leave alone (no Alt+Tab, Alt+F-keys or Super).
inline constexpr KeyCase kTypedKeys[] = {
    {"a", 0x41, 0},
    {"z", 0x5A, 0},
    {"shift+a", 0x41, kShift},
    {"ctrl+z", 0x5A, kCtrl},
    {"alt+q", 0x51, kAlt},
    {"shift+alt+a", 0x41, kShift | kAlt},
    {"ctrl+shift+m", 0x4D, kCtrl | kShift},
    {"1", 0x31, 0},
    {"0", 0x30, 0},
    {"Return", 0x0D, 0},
    {"KP_Enter", 0x0D, 0},
    {"Escape", 0x1B, 0},
    {"BackSpace", 0x08, 0},
    {"Tab", 0x09, 0},
    {"space", 0x20, 0},
    {"minus", 0xBD, 0},
    {"equal", 0xBB, 0},
    {"bracketleft", 0xDB, 0},
    {"bracketright", 0xDD, 0},
    {"backslash", 0xDC, 0},
    {"semicolon", 0xBA, 0},
    {"apostrophe", 0xDE, 0},
    {"grave", 0xC0, 0},
    {"comma", 0xBC, 0},
    {"period", 0xBE, 0},
    {"slash", 0xBF, 0},
    {"F1", 0x70, 0},
    {"F12", 0x7B, 0},
    {"ctrl+F5", 0x74, kCtrl},
    {"Insert", 0x2D, 0},
    {"Delete", 0x2E, 0},
    {"Home", 0x24, 0},
    {"End", 0x23, 0},
    {"Prior", 0x21, 0},
    {"Next", 0x22, 0},
    {"Left", 0x25, 0},
    {"Up", 0x26, 0},
    {"Right", 0x27, 0},
    {"Down", 0x28, 0},
    {"KP_Divide", 0x6F, 0},
    {"KP_Multiply", 0x6A, 0},
    {"KP_Subtract", 0x6D, 0},
    {"KP_Add", 0x6B, 0},
};

// One key record as the host receives it.
struct KeyRecord {
  bool down;  // KeyDown, else KeyUp
  uint16_t key_code;
  uint8_t modifiers;
  constexpr bool operator==(const KeyRecord&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const KeyRecord& r) {
    return os << (r.down ? "down 0x" : "up 0x") << std::hex << r.key_code << " mods 0x" << int{r.modifiers} << std::dec;
  }
};

// A chord and every key record it gives, modifier keys included, in order. xdotool presses a
// modifier key's own modifier first (Shift_L before Shift_R, Alt_L before Alt_R) and releases
// in the order it pressed, so right-hand modifiers come with their left twin.
struct KeySequence {
  const char* xdotool;
  KeyRecord records[8];  // ends at the first record whose key_code is 0 (no key event has 0)
};

inline constexpr KeySequence kKeySequences[] = {
    {"shift+a", {{true, 0x10, kShift}, {true, 0x41, kShift}, {false, 0x10, 0}, {false, 0x41, 0}}},
    {"Shift_L", {{true, 0x10, kShift}, {false, 0x10, 0}}},
    {"Shift_R", {{true, 0x10, kShift}, {true, 0x10, kShift}, {false, 0x10, kShift}, {false, 0x10, 0}}},
    {"KP_Enter", {{true, 0x0D, 0}, {false, 0x0D, 0}}},
    {"Return", {{true, 0x0D, 0}, {false, 0x0D, 0}}},
    // The Windows key has a code of its own but is no modifier.
    {"super+a", {{true, 0x5B, 0}, {true, 0x41, 0}, {false, 0x5B, 0}, {false, 0x41, 0}}},
    {"Shift_L+Alt_R+a",
     {{true, 0x10, kShift},
      {true, 0x12, kShift | kAlt},
      {true, 0x12, kShift | kAlt},
      {true, 0x41, kShift | kAlt},
      {false, 0x10, kAlt},
      {false, 0x12, kAlt},
      {false, 0x12, 0},
      {false, 0x41, 0}}},
    {"ctrl+F5", {{true, 0x11, kCtrl}, {true, 0x74, kCtrl}, {false, 0x11, 0}, {false, 0x74, 0}}},
};

}  // namespace kiv::test
