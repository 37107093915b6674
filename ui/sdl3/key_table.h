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
#include "ui/key_codes.h"

namespace kiv::ui::sdl3 {

// No key: an event whose scancode maps here is not reported at all.
inline constexpr uint16_t kNoKey = 0;

// Indexed by SDL scancode (the index is in each row's comment); every scancode from 232 up has
// no key.
inline constexpr std::array<uint16_t, 232> kKeyTable = {
    kNoKey,         //   0 UNKNOWN: no key
    kNoKey,         //   1 (unused): no key
    kNoKey,         //   2 (unused): no key
    kNoKey,         //   3 (unused): no key
    vk::A,          //   4 A
    vk::B,          //   5 B
    vk::C,          //   6 C
    vk::D,          //   7 D
    vk::E,          //   8 E
    vk::F,          //   9 F
    vk::G,          //  10 G
    vk::H,          //  11 H
    vk::I,          //  12 I
    vk::J,          //  13 J
    vk::K,          //  14 K
    vk::L,          //  15 L
    vk::M,          //  16 M
    vk::N,          //  17 N
    vk::O,          //  18 O
    vk::P,          //  19 P
    vk::Q,          //  20 Q
    vk::R,          //  21 R
    vk::S,          //  22 S
    vk::T,          //  23 T
    vk::U,          //  24 U
    vk::V,          //  25 V
    vk::W,          //  26 W
    vk::X,          //  27 X
    vk::Y,          //  28 Y
    vk::Z,          //  29 Z
    vk::Digit1,     //  30 1
    vk::Digit2,     //  31 2
    vk::Digit3,     //  32 3
    vk::Digit4,     //  33 4
    vk::Digit5,     //  34 5
    vk::Digit6,     //  35 6
    vk::Digit7,     //  36 7
    vk::Digit8,     //  37 8
    vk::Digit9,     //  38 9
    vk::Digit0,     //  39 0
    vk::Return,     //  40 RETURN
    vk::Escape,     //  41 ESCAPE
    vk::Back,       //  42 BACKSPACE
    vk::Tab,        //  43 TAB
    vk::Space,      //  44 SPACE
    vk::OemMinus,   //  45 MINUS
    vk::OemPlus,    //  46 EQUALS
    vk::Oem4,       //  47 LEFTBRACKET
    vk::Oem6,       //  48 RIGHTBRACKET
    vk::Oem5,       //  49 BACKSLASH
    kNoKey,         //  50 NONUSHASH: no key
    vk::Oem1,       //  51 SEMICOLON
    vk::Oem7,       //  52 APOSTROPHE
    vk::Oem3,       //  53 GRAVE
    vk::OemComma,   //  54 COMMA
    vk::OemPeriod,  //  55 PERIOD
    vk::Oem2,       //  56 SLASH
    vk::Capital,    //  57 CAPSLOCK
    vk::F1,         //  58 F1
    vk::F2,         //  59 F2
    vk::F3,         //  60 F3
    vk::F4,         //  61 F4
    vk::F5,         //  62 F5
    vk::F6,         //  63 F6
    vk::F7,         //  64 F7
    vk::F8,         //  65 F8
    vk::F9,         //  66 F9
    vk::F10,        //  67 F10
    vk::F11,        //  68 F11
    vk::F12,        //  69 F12
    vk::Snapshot,   //  70 PRINTSCREEN
    vk::Scroll,     //  71 SCROLLLOCK
    vk::Pause,      //  72 PAUSE
    vk::Insert,     //  73 INSERT
    vk::Home,       //  74 HOME
    vk::Prior,      //  75 PAGEUP
    vk::Delete,     //  76 DELETE
    vk::End,        //  77 END
    vk::Next,       //  78 PAGEDOWN
    vk::Right,      //  79 RIGHT
    vk::Left,       //  80 LEFT
    vk::Down,       //  81 DOWN
    vk::Up,         //  82 UP
    vk::NumLock,    //  83 NUMLOCKCLEAR
    vk::Divide,     //  84 KP_DIVIDE
    vk::Multiply,   //  85 KP_MULTIPLY
    vk::Subtract,   //  86 KP_MINUS
    vk::Add,        //  87 KP_PLUS
    vk::Return,     //  88 KP_ENTER: VK_RETURN, as the main Enter
    vk::Numpad1,    //  89 KP_1
    vk::Numpad2,    //  90 KP_2
    vk::Numpad3,    //  91 KP_3
    vk::Numpad4,    //  92 KP_4
    vk::Numpad5,    //  93 KP_5
    vk::Numpad6,    //  94 KP_6
    vk::Numpad7,    //  95 KP_7
    vk::Numpad8,    //  96 KP_8
    vk::Numpad9,    //  97 KP_9
    vk::Numpad0,    //  98 KP_0
    vk::Decimal,    //  99 KP_PERIOD
    kNoKey,         // 100 NONUSBACKSLASH: no key
    vk::Apps,       // 101 APPLICATION
    kNoKey,         // 102 POWER: no key
    kNoKey,         // 103 KP_EQUALS: no key
    vk::F13,        // 104 F13
    vk::F14,        // 105 F14
    vk::F15,        // 106 F15
    vk::F16,        // 107 F16
    vk::F17,        // 108 F17
    vk::F18,        // 109 F18
    vk::F19,        // 110 F19
    vk::F20,        // 111 F20
    vk::F21,        // 112 F21
    vk::F22,        // 113 F22
    vk::F23,        // 114 F23
    vk::F24,        // 115 F24
    kNoKey,         // 116 EXECUTE: no key
    kNoKey,         // 117 HELP: no key
    kNoKey,         // 118 MENU: no key
    kNoKey,         // 119 SELECT: no key
    kNoKey,         // 120 STOP: no key
    kNoKey,         // 121 AGAIN: no key
    kNoKey,         // 122 UNDO: no key
    kNoKey,         // 123 CUT: no key
    kNoKey,         // 124 COPY: no key
    kNoKey,         // 125 PASTE: no key
    kNoKey,         // 126 FIND: no key
    kNoKey,         // 127 MUTE: no key
    kNoKey,         // 128 VOLUMEUP: no key
    kNoKey,         // 129 VOLUMEDOWN: no key
    kNoKey,         // 130 LOCKINGCAPSLOCK: no key
    kNoKey,         // 131 LOCKINGNUMLOCK: no key
    kNoKey,         // 132 LOCKINGSCROLLLOCK: no key
    kNoKey,         // 133 KP_COMMA: no key
    kNoKey,         // 134 KP_EQUALSAS400: no key
    kNoKey,         // 135 INTERNATIONAL1: no key
    kNoKey,         // 136 INTERNATIONAL2: no key
    kNoKey,         // 137 INTERNATIONAL3: no key
    kNoKey,         // 138 INTERNATIONAL4: no key
    kNoKey,         // 139 INTERNATIONAL5: no key
    kNoKey,         // 140 INTERNATIONAL6: no key
    kNoKey,         // 141 INTERNATIONAL7: no key
    kNoKey,         // 142 INTERNATIONAL8: no key
    kNoKey,         // 143 INTERNATIONAL9: no key
    kNoKey,         // 144 LANG1: no key
    kNoKey,         // 145 LANG2: no key
    kNoKey,         // 146 LANG3: no key
    kNoKey,         // 147 LANG4: no key
    kNoKey,         // 148 LANG5: no key
    kNoKey,         // 149 LANG6: no key
    kNoKey,         // 150 LANG7: no key
    kNoKey,         // 151 LANG8: no key
    kNoKey,         // 152 LANG9: no key
    kNoKey,         // 153 ALTERASE: no key
    kNoKey,         // 154 SYSREQ: no key
    kNoKey,         // 155 CANCEL: no key
    kNoKey,         // 156 CLEAR: no key
    kNoKey,         // 157 PRIOR: no key
    kNoKey,         // 158 RETURN2: no key
    kNoKey,         // 159 SEPARATOR: no key
    kNoKey,         // 160 OUT: no key
    kNoKey,         // 161 OPER: no key
    kNoKey,         // 162 CLEARAGAIN: no key
    kNoKey,         // 163 CRSEL: no key
    kNoKey,         // 164 EXSEL: no key
    kNoKey,         // 165 (unused): no key
    kNoKey,         // 166 (unused): no key
    kNoKey,         // 167 (unused): no key
    kNoKey,         // 168 (unused): no key
    kNoKey,         // 169 (unused): no key
    kNoKey,         // 170 (unused): no key
    kNoKey,         // 171 (unused): no key
    kNoKey,         // 172 (unused): no key
    kNoKey,         // 173 (unused): no key
    kNoKey,         // 174 (unused): no key
    kNoKey,         // 175 (unused): no key
    kNoKey,         // 176 KP_00: no key
    kNoKey,         // 177 KP_000: no key
    kNoKey,         // 178 THOUSANDSSEPARATOR: no key
    kNoKey,         // 179 DECIMALSEPARATOR: no key
    kNoKey,         // 180 CURRENCYUNIT: no key
    kNoKey,         // 181 CURRENCYSUBUNIT: no key
    kNoKey,         // 182 KP_LEFTPAREN: no key
    kNoKey,         // 183 KP_RIGHTPAREN: no key
    kNoKey,         // 184 KP_LEFTBRACE: no key
    kNoKey,         // 185 KP_RIGHTBRACE: no key
    kNoKey,         // 186 KP_TAB: no key
    kNoKey,         // 187 KP_BACKSPACE: no key
    kNoKey,         // 188 KP_A: no key
    kNoKey,         // 189 KP_B: no key
    kNoKey,         // 190 KP_C: no key
    kNoKey,         // 191 KP_D: no key
    kNoKey,         // 192 KP_E: no key
    kNoKey,         // 193 KP_F: no key
    kNoKey,         // 194 KP_XOR: no key
    kNoKey,         // 195 KP_POWER: no key
    kNoKey,         // 196 KP_PERCENT: no key
    kNoKey,         // 197 KP_LESS: no key
    kNoKey,         // 198 KP_GREATER: no key
    kNoKey,         // 199 KP_AMPERSAND: no key
    kNoKey,         // 200 KP_DBLAMPERSAND: no key
    kNoKey,         // 201 KP_VERTICALBAR: no key
    kNoKey,         // 202 KP_DBLVERTICALBAR: no key
    kNoKey,         // 203 KP_COLON: no key
    kNoKey,         // 204 KP_HASH: no key
    kNoKey,         // 205 KP_SPACE: no key
    kNoKey,         // 206 KP_AT: no key
    kNoKey,         // 207 KP_EXCLAM: no key
    kNoKey,         // 208 KP_MEMSTORE: no key
    kNoKey,         // 209 KP_MEMRECALL: no key
    kNoKey,         // 210 KP_MEMCLEAR: no key
    kNoKey,         // 211 KP_MEMADD: no key
    kNoKey,         // 212 KP_MEMSUBTRACT: no key
    kNoKey,         // 213 KP_MEMMULTIPLY: no key
    kNoKey,         // 214 KP_MEMDIVIDE: no key
    kNoKey,         // 215 KP_PLUSMINUS: no key
    kNoKey,         // 216 KP_CLEAR: no key
    kNoKey,         // 217 KP_CLEARENTRY: no key
    kNoKey,         // 218 KP_BINARY: no key
    kNoKey,         // 219 KP_OCTAL: no key
    kNoKey,         // 220 KP_DECIMAL: no key
    kNoKey,         // 221 KP_HEXADECIMAL: no key
    kNoKey,         // 222 (unused): no key
    kNoKey,         // 223 (unused): no key
    vk::Control,    // 224 LCTRL
    vk::Shift,      // 225 LSHIFT
    vk::Menu,       // 226 LALT
    vk::LWin,       // 227 LGUI
    vk::Control,    // 228 RCTRL
    vk::Shift,      // 229 RSHIFT
    vk::Menu,       // 230 RALT
    vk::RWin,       // 231 RGUI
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

constexpr uint16_t KeyCodeFor(uint32_t scancode) { return scancode < kKeyTable.size() ? kKeyTable[scancode] : kNoKey; }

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

static_assert(KeyCodeFor(SDL_SCANCODE_A) == vk::A && KeyCodeFor(SDL_SCANCODE_RGUI) == vk::RWin &&
              KeyCodeFor(SDL_SCANCODE_NONUSBACKSLASH) == kNoKey && KeyCodeFor(232) == kNoKey);
static_assert(ModifiersFor(SDL_KMOD_RSHIFT | SDL_KMOD_RALT | SDL_KMOD_GUI) ==
              (KeyModifiers::Shift | KeyModifiers::Alt));

}  // namespace kiv::ui::sdl3
