// Keys typed with xdotool on a real X server and what the host receives for each. One table
// for every suite that types real keys (the Linux event tests and the Windows tests under
// Wine), so both platforms are held to the same answer: the key by where it sits on a US
// keyboard, as its Windows virtual-key code, with the Shift, Ctrl and Alt bits.
#pragma once

#include <cstdint>
#include <ostream>

#include "ui/events.h"
#include "ui/key_codes.h"

namespace kiv::test {

struct KeyCase {
  const char* xdotool;  // the argument of `xdotool key`: a chord of X key names, e.g. "shift+a"
  uint16_t key_code;    // InputEvent::key_code of the KeyDown of the chord's last key
  uint8_t modifiers;    // InputEvent::modifiers of that KeyDown
};

namespace vk = ui::vk;
namespace mod = ui::KeyModifiers;

// Chords the window managers of the tests leave alone (no Alt+Tab, Alt+F-keys or Super).
inline constexpr KeyCase kTypedKeys[] = {
    {"a", vk::A, 0},
    {"z", vk::Z, 0},
    {"shift+a", vk::A, mod::Shift},
    {"ctrl+z", vk::Z, mod::Ctrl},
    {"alt+q", vk::Q, mod::Alt},
    {"shift+alt+a", vk::A, mod::Shift | mod::Alt},
    {"ctrl+shift+m", vk::M, mod::Ctrl | mod::Shift},
    {"1", vk::Digit1, 0},
    {"0", vk::Digit0, 0},
    {"Return", vk::Return, 0},
    {"KP_Enter", vk::Return, 0},
    {"Escape", vk::Escape, 0},
    {"BackSpace", vk::Back, 0},
    {"Tab", vk::Tab, 0},
    {"space", vk::Space, 0},
    {"minus", vk::OemMinus, 0},
    {"equal", vk::OemPlus, 0},
    {"bracketleft", vk::Oem4, 0},
    {"bracketright", vk::Oem6, 0},
    {"backslash", vk::Oem5, 0},
    {"semicolon", vk::Oem1, 0},
    {"apostrophe", vk::Oem7, 0},
    {"grave", vk::Oem3, 0},
    {"comma", vk::OemComma, 0},
    {"period", vk::OemPeriod, 0},
    {"slash", vk::Oem2, 0},
    {"F1", vk::F1, 0},
    {"F12", vk::F12, 0},
    {"ctrl+F5", vk::F5, mod::Ctrl},
    {"Insert", vk::Insert, 0},
    {"Delete", vk::Delete, 0},
    {"Home", vk::Home, 0},
    {"End", vk::End, 0},
    {"Prior", vk::Prior, 0},
    {"Next", vk::Next, 0},
    {"Left", vk::Left, 0},
    {"Up", vk::Up, 0},
    {"Right", vk::Right, 0},
    {"Down", vk::Down, 0},
    {"KP_Divide", vk::Divide, 0},
    {"KP_Multiply", vk::Multiply, 0},
    {"KP_Subtract", vk::Subtract, 0},
    {"KP_Add", vk::Add, 0},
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

// What a received key record says, as a test compares it with what was typed.
struct KeyFields {
  ui::InputEventKind kind;
  uint16_t code;
  uint8_t modifiers;
  bool operator==(const KeyFields&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const KeyFields& k) {
    return os << (k.kind == ui::InputEventKind::KeyDown ? "down " : "up ") << std::hex << "0x" << k.code << " mods 0x"
              << int{k.modifiers};
  }
};

// The record with all but its kind, key code and modifiers zeroed: a key record equal to it in
// every byte carries nothing else.
inline ui::InputEvent OnlyKeyFields(const ui::InputEvent& e) {
  ui::InputEvent only_key{};
  only_key.kind = e.kind;
  only_key.key_code = e.key_code;
  only_key.modifiers = e.modifiers;
  return only_key;
}

// A chord and every key record it gives, modifier keys included, in order. xdotool presses a
// modifier key's own modifier first (Shift_L before Shift_R, Alt_L before Alt_R) and releases
// in the order it pressed, so right-hand modifiers come with their left twin.
struct KeySequence {
  const char* xdotool;
  KeyRecord records[8];  // ends at the first record whose key_code is 0 (no key event has 0)
};

inline constexpr KeySequence kKeySequences[] = {
    {"shift+a", {{true, vk::Shift, mod::Shift}, {true, vk::A, mod::Shift}, {false, vk::Shift, 0}, {false, vk::A, 0}}},
    {"Shift_L", {{true, vk::Shift, mod::Shift}, {false, vk::Shift, 0}}},
    {"Shift_R",
     {{true, vk::Shift, mod::Shift},
      {true, vk::Shift, mod::Shift},
      {false, vk::Shift, mod::Shift},
      {false, vk::Shift, 0}}},
    {"KP_Enter", {{true, vk::Return, 0}, {false, vk::Return, 0}}},
    {"Return", {{true, vk::Return, 0}, {false, vk::Return, 0}}},
    // The Windows key has a code of its own but is no modifier.
    {"super+a", {{true, vk::LWin, 0}, {true, vk::A, 0}, {false, vk::LWin, 0}, {false, vk::A, 0}}},
    {"Shift_L+Alt_R+a",
     {{true, vk::Shift, mod::Shift},
      {true, vk::Menu, mod::Shift | mod::Alt},
      {true, vk::Menu, mod::Shift | mod::Alt},
      {true, vk::A, mod::Shift | mod::Alt},
      {false, vk::Shift, mod::Alt},
      {false, vk::Menu, mod::Alt},
      {false, vk::Menu, 0},
      {false, vk::A, 0}}},
    {"ctrl+F5",
     {{true, vk::Control, mod::Ctrl}, {true, vk::F5, mod::Ctrl}, {false, vk::Control, 0}, {false, vk::F5, 0}}},
};

}  // namespace kiv::test
