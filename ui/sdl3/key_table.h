// Keys by physical position, as Windows virtual-key codes, and SDL mouse buttons.
//
// The host sees keys where they sit on a US keyboard, whatever layout is active: a scancode
// (USB usage number) picks the code, SDL's layout-dependent keycode is never read. Left and
// right modifier keys share one code.
#pragma once

#include <array>
#include <cstdint>

#include <SDL3/SDL.h>

#include "ui/events.h"

namespace kiv::ui::sdl3 {

// Indexed by SDL scancode; every scancode from 232 up has no key. 0 means "no key": the event
// is not reported at all.
inline constexpr std::array<uint16_t, 232> kKeyTable = {
    0x00,  //   0 UNKNOWN: no key
    0x00,  //   1 (unused): no key
    0x00,  //   2 (unused): no key
    0x00,  //   3 (unused): no key
    0x41,  //   4 A: letter A
    0x42,  //   5 B: letter B
    0x43,  //   6 C: letter C
    0x44,  //   7 D: letter D
    0x45,  //   8 E: letter E
    0x46,  //   9 F: letter F
    0x47,  //  10 G: letter G
    0x48,  //  11 H: letter H
    0x49,  //  12 I: letter I
    0x4A,  //  13 J: letter J
    0x4B,  //  14 K: letter K
    0x4C,  //  15 L: letter L
    0x4D,  //  16 M: letter M
    0x4E,  //  17 N: letter N
    0x4F,  //  18 O: letter O
    0x50,  //  19 P: letter P
    0x51,  //  20 Q: letter Q
    0x52,  //  21 R: letter R
    0x53,  //  22 S: letter S
    0x54,  //  23 T: letter T
    0x55,  //  24 U: letter U
    0x56,  //  25 V: letter V
    0x57,  //  26 W: letter W
    0x58,  //  27 X: letter X
    0x59,  //  28 Y: letter Y
    0x5A,  //  29 Z: letter Z
    0x31,  //  30 1: digit 1
    0x32,  //  31 2: digit 2
    0x33,  //  32 3: digit 3
    0x34,  //  33 4: digit 4
    0x35,  //  34 5: digit 5
    0x36,  //  35 6: digit 6
    0x37,  //  36 7: digit 7
    0x38,  //  37 8: digit 8
    0x39,  //  38 9: digit 9
    0x30,  //  39 0: digit 0
    0x0D,  //  40 RETURN: VK_RETURN
    0x1B,  //  41 ESCAPE: VK_ESCAPE
    0x08,  //  42 BACKSPACE: VK_BACK
    0x09,  //  43 TAB: VK_TAB
    0x20,  //  44 SPACE: VK_SPACE
    0xBD,  //  45 MINUS: VK_OEM_MINUS
    0xBB,  //  46 EQUALS: VK_OEM_PLUS
    0xDB,  //  47 LEFTBRACKET: VK_OEM_4
    0xDD,  //  48 RIGHTBRACKET: VK_OEM_6
    0xDC,  //  49 BACKSLASH: VK_OEM_5
    0x00,  //  50 NONUSHASH: no key
    0xBA,  //  51 SEMICOLON: VK_OEM_1
    0xDE,  //  52 APOSTROPHE: VK_OEM_7
    0xC0,  //  53 GRAVE: VK_OEM_3
    0xBC,  //  54 COMMA: VK_OEM_COMMA
    0xBE,  //  55 PERIOD: VK_OEM_PERIOD
    0xBF,  //  56 SLASH: VK_OEM_2
    0x14,  //  57 CAPSLOCK: VK_CAPITAL
    0x70,  //  58 F1: VK_F1
    0x71,  //  59 F2: VK_F2
    0x72,  //  60 F3: VK_F3
    0x73,  //  61 F4: VK_F4
    0x74,  //  62 F5: VK_F5
    0x75,  //  63 F6: VK_F6
    0x76,  //  64 F7: VK_F7
    0x77,  //  65 F8: VK_F8
    0x78,  //  66 F9: VK_F9
    0x79,  //  67 F10: VK_F10
    0x7A,  //  68 F11: VK_F11
    0x7B,  //  69 F12: VK_F12
    0x2C,  //  70 PRINTSCREEN: VK_SNAPSHOT
    0x91,  //  71 SCROLLLOCK: VK_SCROLL
    0x13,  //  72 PAUSE: VK_PAUSE
    0x2D,  //  73 INSERT: VK_INSERT
    0x24,  //  74 HOME: VK_HOME
    0x21,  //  75 PAGEUP: VK_PRIOR
    0x2E,  //  76 DELETE: VK_DELETE
    0x23,  //  77 END: VK_END
    0x22,  //  78 PAGEDOWN: VK_NEXT
    0x27,  //  79 RIGHT: VK_RIGHT
    0x25,  //  80 LEFT: VK_LEFT
    0x28,  //  81 DOWN: VK_DOWN
    0x26,  //  82 UP: VK_UP
    0x90,  //  83 NUMLOCKCLEAR: VK_NUMLOCK
    0x6F,  //  84 KP_DIVIDE: VK_DIVIDE
    0x6A,  //  85 KP_MULTIPLY: VK_MULTIPLY
    0x6D,  //  86 KP_MINUS: VK_SUBTRACT
    0x6B,  //  87 KP_PLUS: VK_ADD
    0x0D,  //  88 KP_ENTER: VK_RETURN, as the main Enter
    0x61,  //  89 KP_1: VK_NUMPAD1
    0x62,  //  90 KP_2: VK_NUMPAD2
    0x63,  //  91 KP_3: VK_NUMPAD3
    0x64,  //  92 KP_4: VK_NUMPAD4
    0x65,  //  93 KP_5: VK_NUMPAD5
    0x66,  //  94 KP_6: VK_NUMPAD6
    0x67,  //  95 KP_7: VK_NUMPAD7
    0x68,  //  96 KP_8: VK_NUMPAD8
    0x69,  //  97 KP_9: VK_NUMPAD9
    0x60,  //  98 KP_0: VK_NUMPAD0
    0x6E,  //  99 KP_PERIOD: VK_DECIMAL
    0x00,  // 100 NONUSBACKSLASH: no key
    0x5D,  // 101 APPLICATION: VK_APPS
    0x00,  // 102 POWER: no key
    0x00,  // 103 KP_EQUALS: no key
    0x7C,  // 104 F13: VK_F13
    0x7D,  // 105 F14: VK_F14
    0x7E,  // 106 F15: VK_F15
    0x7F,  // 107 F16: VK_F16
    0x80,  // 108 F17: VK_F17
    0x81,  // 109 F18: VK_F18
    0x82,  // 110 F19: VK_F19
    0x83,  // 111 F20: VK_F20
    0x84,  // 112 F21: VK_F21
    0x85,  // 113 F22: VK_F22
    0x86,  // 114 F23: VK_F23
    0x87,  // 115 F24: VK_F24
    0x00,  // 116 EXECUTE: no key
    0x00,  // 117 HELP: no key
    0x00,  // 118 MENU: no key
    0x00,  // 119 SELECT: no key
    0x00,  // 120 STOP: no key
    0x00,  // 121 AGAIN: no key
    0x00,  // 122 UNDO: no key
    0x00,  // 123 CUT: no key
    0x00,  // 124 COPY: no key
    0x00,  // 125 PASTE: no key
    0x00,  // 126 FIND: no key
    0x00,  // 127 MUTE: no key
    0x00,  // 128 VOLUMEUP: no key
    0x00,  // 129 VOLUMEDOWN: no key
    0x00,  // 130 LOCKINGCAPSLOCK: no key
    0x00,  // 131 LOCKINGNUMLOCK: no key
    0x00,  // 132 LOCKINGSCROLLLOCK: no key
    0x00,  // 133 KP_COMMA: no key
    0x00,  // 134 KP_EQUALSAS400: no key
    0x00,  // 135 INTERNATIONAL1: no key
    0x00,  // 136 INTERNATIONAL2: no key
    0x00,  // 137 INTERNATIONAL3: no key
    0x00,  // 138 INTERNATIONAL4: no key
    0x00,  // 139 INTERNATIONAL5: no key
    0x00,  // 140 INTERNATIONAL6: no key
    0x00,  // 141 INTERNATIONAL7: no key
    0x00,  // 142 INTERNATIONAL8: no key
    0x00,  // 143 INTERNATIONAL9: no key
    0x00,  // 144 LANG1: no key
    0x00,  // 145 LANG2: no key
    0x00,  // 146 LANG3: no key
    0x00,  // 147 LANG4: no key
    0x00,  // 148 LANG5: no key
    0x00,  // 149 LANG6: no key
    0x00,  // 150 LANG7: no key
    0x00,  // 151 LANG8: no key
    0x00,  // 152 LANG9: no key
    0x00,  // 153 ALTERASE: no key
    0x00,  // 154 SYSREQ: no key
    0x00,  // 155 CANCEL: no key
    0x00,  // 156 CLEAR: no key
    0x00,  // 157 PRIOR: no key
    0x00,  // 158 RETURN2: no key
    0x00,  // 159 SEPARATOR: no key
    0x00,  // 160 OUT: no key
    0x00,  // 161 OPER: no key
    0x00,  // 162 CLEARAGAIN: no key
    0x00,  // 163 CRSEL: no key
    0x00,  // 164 EXSEL: no key
    0x00,  // 165 (unused): no key
    0x00,  // 166 (unused): no key
    0x00,  // 167 (unused): no key
    0x00,  // 168 (unused): no key
    0x00,  // 169 (unused): no key
    0x00,  // 170 (unused): no key
    0x00,  // 171 (unused): no key
    0x00,  // 172 (unused): no key
    0x00,  // 173 (unused): no key
    0x00,  // 174 (unused): no key
    0x00,  // 175 (unused): no key
    0x00,  // 176 KP_00: no key
    0x00,  // 177 KP_000: no key
    0x00,  // 178 THOUSANDSSEPARATOR: no key
    0x00,  // 179 DECIMALSEPARATOR: no key
    0x00,  // 180 CURRENCYUNIT: no key
    0x00,  // 181 CURRENCYSUBUNIT: no key
    0x00,  // 182 KP_LEFTPAREN: no key
    0x00,  // 183 KP_RIGHTPAREN: no key
    0x00,  // 184 KP_LEFTBRACE: no key
    0x00,  // 185 KP_RIGHTBRACE: no key
    0x00,  // 186 KP_TAB: no key
    0x00,  // 187 KP_BACKSPACE: no key
    0x00,  // 188 KP_A: no key
    0x00,  // 189 KP_B: no key
    0x00,  // 190 KP_C: no key
    0x00,  // 191 KP_D: no key
    0x00,  // 192 KP_E: no key
    0x00,  // 193 KP_F: no key
    0x00,  // 194 KP_XOR: no key
    0x00,  // 195 KP_POWER: no key
    0x00,  // 196 KP_PERCENT: no key
    0x00,  // 197 KP_LESS: no key
    0x00,  // 198 KP_GREATER: no key
    0x00,  // 199 KP_AMPERSAND: no key
    0x00,  // 200 KP_DBLAMPERSAND: no key
    0x00,  // 201 KP_VERTICALBAR: no key
    0x00,  // 202 KP_DBLVERTICALBAR: no key
    0x00,  // 203 KP_COLON: no key
    0x00,  // 204 KP_HASH: no key
    0x00,  // 205 KP_SPACE: no key
    0x00,  // 206 KP_AT: no key
    0x00,  // 207 KP_EXCLAM: no key
    0x00,  // 208 KP_MEMSTORE: no key
    0x00,  // 209 KP_MEMRECALL: no key
    0x00,  // 210 KP_MEMCLEAR: no key
    0x00,  // 211 KP_MEMADD: no key
    0x00,  // 212 KP_MEMSUBTRACT: no key
    0x00,  // 213 KP_MEMMULTIPLY: no key
    0x00,  // 214 KP_MEMDIVIDE: no key
    0x00,  // 215 KP_PLUSMINUS: no key
    0x00,  // 216 KP_CLEAR: no key
    0x00,  // 217 KP_CLEARENTRY: no key
    0x00,  // 218 KP_BINARY: no key
    0x00,  // 219 KP_OCTAL: no key
    0x00,  // 220 KP_DECIMAL: no key
    0x00,  // 221 KP_HEXADECIMAL: no key
    0x00,  // 222 (unused): no key
    0x00,  // 223 (unused): no key
    0x11,  // 224 LCTRL: VK_CONTROL
    0x10,  // 225 LSHIFT: VK_SHIFT
    0x12,  // 226 LALT: VK_MENU
    0x5B,  // 227 LGUI: VK_LWIN
    0x11,  // 228 RCTRL: VK_CONTROL
    0x10,  // 229 RSHIFT: VK_SHIFT
    0x12,  // 230 RALT: VK_MENU
    0x5C,  // 231 RGUI: VK_RWIN
};

// Indexed by SDL button number; 6 and above are Other.
inline constexpr std::array<MouseButton, 6> kButtonTable = {
    MouseButton::Other,   // 0: no button SDL names
    MouseButton::Left,    // 1 SDL_BUTTON_LEFT
    MouseButton::Middle,  // 2 SDL_BUTTON_MIDDLE
    MouseButton::Right,   // 3 SDL_BUTTON_RIGHT
    MouseButton::X1,      // 4 SDL_BUTTON_X1
    MouseButton::X2,      // 5 SDL_BUTTON_X2
};

// SDL modifier masks and the bit each sets; every other SDL modifier (GUI, Caps, Num, Scroll,
// AltGr mode) is not reported.
struct ModifierRow {
  uint16_t sdl_mask;
  uint8_t bit;
};
inline constexpr std::array<ModifierRow, 3> kModifierTable = {{
    {SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT, KeyModifiers::Shift},
    {SDL_KMOD_LCTRL | SDL_KMOD_RCTRL, KeyModifiers::Ctrl},
    {SDL_KMOD_LALT | SDL_KMOD_RALT, KeyModifiers::Alt},
}};

constexpr uint16_t KeyCodeFor(uint32_t scancode) {
  return scancode < kKeyTable.size() ? kKeyTable[scancode] : uint16_t{0};
}

constexpr MouseButton ButtonFor(uint8_t sdl_button) {
  return sdl_button < kButtonTable.size() ? kButtonTable[sdl_button] : MouseButton::Other;
}

// Every SDL modifier bit the table reads lies in the low ten bits; the answer for each of
// their 1024 combinations is worked out once, at compile time, from the table, so a key event
// pays one lookup.
inline constexpr uint16_t kModifierBitsRead = 0x3FF;
static_assert([] {
  for (const ModifierRow& row : kModifierTable) {
    if ((row.sdl_mask & ~kModifierBitsRead) != 0) return false;
  }
  return true;
}());

inline constexpr std::array<uint8_t, kModifierBitsRead + 1> kModifierLookup = [] {
  std::array<uint8_t, kModifierBitsRead + 1> lookup{};
  for (std::size_t mod = 0; mod < lookup.size(); ++mod) {
    for (const ModifierRow& row : kModifierTable) {
      if ((mod & row.sdl_mask) != 0) lookup[mod] = static_cast<uint8_t>(lookup[mod] | row.bit);
    }
  }
  return lookup;
}();

constexpr uint8_t ModifiersFor(uint16_t sdl_mod) { return kModifierLookup[sdl_mod & kModifierBitsRead]; }

static_assert(KeyCodeFor(SDL_SCANCODE_A) == 0x41 && KeyCodeFor(SDL_SCANCODE_RGUI) == 0x5C &&
              KeyCodeFor(SDL_SCANCODE_NONUSBACKSLASH) == 0 && KeyCodeFor(232) == 0);
static_assert(ModifiersFor(SDL_KMOD_RSHIFT | SDL_KMOD_RALT | SDL_KMOD_GUI) == (KeyModifiers::Shift | KeyModifiers::Alt));

}  // namespace kiv::ui::sdl3
