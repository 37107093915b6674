// The key codes of InputEvent::key_code, by name: the Windows virtual-key codes of the keys the
// driver reports, each named as Windows names it without the VK_ prefix (VK_RETURN is
// vk::Return; the letters and digits, which Windows leaves unnamed, are vk::A and vk::Digit1).
// A key is reported where it sits on a US keyboard, whatever the layout.
#pragma once

#include <cstdint>

namespace kiv::ui::vk {

inline constexpr uint16_t Back = 0x08;       // Backspace
inline constexpr uint16_t Tab = 0x09;        // Tab
inline constexpr uint16_t Return = 0x0D;     // Enter, the keypad's too
inline constexpr uint16_t Shift = 0x10;      // either Shift key
inline constexpr uint16_t Control = 0x11;    // either Ctrl key
inline constexpr uint16_t Menu = 0x12;       // either Alt key
inline constexpr uint16_t Pause = 0x13;      // Pause
inline constexpr uint16_t Capital = 0x14;    // Caps Lock
inline constexpr uint16_t Escape = 0x1B;     // Esc
inline constexpr uint16_t Space = 0x20;      // the space bar
inline constexpr uint16_t Prior = 0x21;      // Page Up
inline constexpr uint16_t Next = 0x22;       // Page Down
inline constexpr uint16_t End = 0x23;        // End
inline constexpr uint16_t Home = 0x24;       // Home
inline constexpr uint16_t Left = 0x25;       // left arrow
inline constexpr uint16_t Up = 0x26;         // up arrow
inline constexpr uint16_t Right = 0x27;      // right arrow
inline constexpr uint16_t Down = 0x28;       // down arrow
inline constexpr uint16_t Snapshot = 0x2C;   // Print Screen
inline constexpr uint16_t Insert = 0x2D;     // Insert
inline constexpr uint16_t Delete = 0x2E;     // Delete
inline constexpr uint16_t Digit0 = 0x30;     // the 0 above the letters
inline constexpr uint16_t Digit1 = 0x31;     // the 1 above the letters
inline constexpr uint16_t Digit2 = 0x32;     // the 2 above the letters
inline constexpr uint16_t Digit3 = 0x33;     // the 3 above the letters
inline constexpr uint16_t Digit4 = 0x34;     // the 4 above the letters
inline constexpr uint16_t Digit5 = 0x35;     // the 5 above the letters
inline constexpr uint16_t Digit6 = 0x36;     // the 6 above the letters
inline constexpr uint16_t Digit7 = 0x37;     // the 7 above the letters
inline constexpr uint16_t Digit8 = 0x38;     // the 8 above the letters
inline constexpr uint16_t Digit9 = 0x39;     // the 9 above the letters
inline constexpr uint16_t A = 0x41;          // letter A
inline constexpr uint16_t B = 0x42;          // letter B
inline constexpr uint16_t C = 0x43;          // letter C
inline constexpr uint16_t D = 0x44;          // letter D
inline constexpr uint16_t E = 0x45;          // letter E
inline constexpr uint16_t F = 0x46;          // letter F
inline constexpr uint16_t G = 0x47;          // letter G
inline constexpr uint16_t H = 0x48;          // letter H
inline constexpr uint16_t I = 0x49;          // letter I
inline constexpr uint16_t J = 0x4A;          // letter J
inline constexpr uint16_t K = 0x4B;          // letter K
inline constexpr uint16_t L = 0x4C;          // letter L
inline constexpr uint16_t M = 0x4D;          // letter M
inline constexpr uint16_t N = 0x4E;          // letter N
inline constexpr uint16_t O = 0x4F;          // letter O
inline constexpr uint16_t P = 0x50;          // letter P
inline constexpr uint16_t Q = 0x51;          // letter Q
inline constexpr uint16_t R = 0x52;          // letter R
inline constexpr uint16_t S = 0x53;          // letter S
inline constexpr uint16_t T = 0x54;          // letter T
inline constexpr uint16_t U = 0x55;          // letter U
inline constexpr uint16_t V = 0x56;          // letter V
inline constexpr uint16_t W = 0x57;          // letter W
inline constexpr uint16_t X = 0x58;          // letter X
inline constexpr uint16_t Y = 0x59;          // letter Y
inline constexpr uint16_t Z = 0x5A;          // letter Z
inline constexpr uint16_t LWin = 0x5B;       // left Windows (Super) key; no modifier
inline constexpr uint16_t RWin = 0x5C;       // right Windows (Super) key; no modifier
inline constexpr uint16_t Apps = 0x5D;       // the menu (application) key
inline constexpr uint16_t Numpad0 = 0x60;    // keypad 0
inline constexpr uint16_t Numpad1 = 0x61;    // keypad 1
inline constexpr uint16_t Numpad2 = 0x62;    // keypad 2
inline constexpr uint16_t Numpad3 = 0x63;    // keypad 3
inline constexpr uint16_t Numpad4 = 0x64;    // keypad 4
inline constexpr uint16_t Numpad5 = 0x65;    // keypad 5
inline constexpr uint16_t Numpad6 = 0x66;    // keypad 6
inline constexpr uint16_t Numpad7 = 0x67;    // keypad 7
inline constexpr uint16_t Numpad8 = 0x68;    // keypad 8
inline constexpr uint16_t Numpad9 = 0x69;    // keypad 9
inline constexpr uint16_t Multiply = 0x6A;   // keypad *
inline constexpr uint16_t Add = 0x6B;        // keypad +
inline constexpr uint16_t Subtract = 0x6D;   // keypad -
inline constexpr uint16_t Decimal = 0x6E;    // keypad .
inline constexpr uint16_t Divide = 0x6F;     // keypad /
inline constexpr uint16_t F1 = 0x70;         // F1
inline constexpr uint16_t F2 = 0x71;         // F2
inline constexpr uint16_t F3 = 0x72;         // F3
inline constexpr uint16_t F4 = 0x73;         // F4
inline constexpr uint16_t F5 = 0x74;         // F5
inline constexpr uint16_t F6 = 0x75;         // F6
inline constexpr uint16_t F7 = 0x76;         // F7
inline constexpr uint16_t F8 = 0x77;         // F8
inline constexpr uint16_t F9 = 0x78;         // F9
inline constexpr uint16_t F10 = 0x79;        // F10
inline constexpr uint16_t F11 = 0x7A;        // F11
inline constexpr uint16_t F12 = 0x7B;        // F12
inline constexpr uint16_t F13 = 0x7C;        // F13
inline constexpr uint16_t F14 = 0x7D;        // F14
inline constexpr uint16_t F15 = 0x7E;        // F15
inline constexpr uint16_t F16 = 0x7F;        // F16
inline constexpr uint16_t F17 = 0x80;        // F17
inline constexpr uint16_t F18 = 0x81;        // F18
inline constexpr uint16_t F19 = 0x82;        // F19
inline constexpr uint16_t F20 = 0x83;        // F20
inline constexpr uint16_t F21 = 0x84;        // F21
inline constexpr uint16_t F22 = 0x85;        // F22
inline constexpr uint16_t F23 = 0x86;        // F23
inline constexpr uint16_t F24 = 0x87;        // F24
inline constexpr uint16_t NumLock = 0x90;    // Num Lock
inline constexpr uint16_t Scroll = 0x91;     // Scroll Lock
inline constexpr uint16_t Oem1 = 0xBA;       // ; on a US keyboard
inline constexpr uint16_t OemPlus = 0xBB;    // = (+ with Shift)
inline constexpr uint16_t OemComma = 0xBC;   // ,
inline constexpr uint16_t OemMinus = 0xBD;   // -
inline constexpr uint16_t OemPeriod = 0xBE;  // .
inline constexpr uint16_t Oem2 = 0xBF;       // / on a US keyboard
inline constexpr uint16_t Oem3 = 0xC0;       // ` on a US keyboard
inline constexpr uint16_t Oem4 = 0xDB;       // [ on a US keyboard
inline constexpr uint16_t Oem5 = 0xDC;       // \ on a US keyboard
inline constexpr uint16_t Oem6 = 0xDD;       // ] on a US keyboard
inline constexpr uint16_t Oem7 = 0xDE;       // ' on a US keyboard

}  // namespace kiv::ui::vk
