// The key, button and modifier tables, walked against the lists the host is promised.
#include <map>

#include <gtest/gtest.h>

#include "ui/sdl3/key_table.h"
#include "ui/sdl3/state.h"

namespace kiv::ui::sdl3 {
namespace {

// The host's key list: ranges as (first scancode, last scancode, first key code), then single
// keys. Every scancode not named here has no key.
std::map<uint32_t, uint16_t> PromisedKeys() {
  // Both ends of a range belong to it, so {58, 69} covers twelve keys, and key codes rise in step
  // with scancodes. Digit 0 and keypad 0 stand among the single keys because their scancodes, 39
  // and 98, come after those of the 9s.
  struct Range {
    uint32_t first, last;
    uint16_t code;
  };
  const Range ranges[] = {
      {4, 29, vk::A},         // letters
      {30, 38, vk::Digit1},   // digits 1-9
      {58, 69, vk::F1},       // F1-F12
      {89, 97, vk::Numpad1},  // keypad 1-9
      {104, 115, vk::F13},    // F13-F24
  };
  std::map<uint32_t, uint16_t> keys;
  for (const Range& r : ranges) {
    // Scancode 60 lies two past the start of its range, so it gets F1 + 2, which is F3.
    for (uint32_t s = r.first; s <= r.last; ++s) keys[s] = static_cast<uint16_t>(r.code + (s - r.first));
  }
  const std::pair<uint32_t, uint16_t> singles[] = {
      {39, vk::Digit0},    {40, vk::Return},   {41, vk::Escape},  {42, vk::Back},     {43, vk::Tab},
      {44, vk::Space},     {45, vk::OemMinus}, {46, vk::OemPlus}, {47, vk::Oem4},     {48, vk::Oem6},
      {49, vk::Oem5},      {51, vk::Oem1},     {52, vk::Oem7},    {53, vk::Oem3},     {54, vk::OemComma},
      {55, vk::OemPeriod}, {56, vk::Oem2},     {57, vk::Capital}, {70, vk::Snapshot}, {71, vk::Scroll},
      {72, vk::Pause},     {73, vk::Insert},   {74, vk::Home},    {75, vk::Prior},    {76, vk::Delete},
      {77, vk::End},       {78, vk::Next},     {79, vk::Right},   {80, vk::Left},     {81, vk::Down},
      {82, vk::Up},        {83, vk::NumLock},  {84, vk::Divide},  {85, vk::Multiply}, {86, vk::Subtract},
      {87, vk::Add},       {88, vk::Return},   {98, vk::Numpad0}, {99, vk::Decimal},  {101, vk::Apps},
      {224, vk::Control},  {228, vk::Control}, {225, vk::Shift},  {229, vk::Shift},   {226, vk::Menu},
      {230, vk::Menu},     {227, vk::LWin},    {231, vk::RWin},
  };
  for (const auto& [scancode, code] : singles) keys[scancode] = code;
  return keys;
}

TEST(KeyTable, EveryScancodeGivesThePromisedKeyOrNone) {
  const std::map<uint32_t, uint16_t> keys = PromisedKeys();
  // The sum is the five ranges in order and then the 48 single keys. The map keeps one entry per
  // scancode, so a scancode listed twice makes the size too small and stops the test before a
  // faulty list is compared.
  ASSERT_EQ(keys.size(), 26u + 9 + 12 + 9 + 12 + 48);
  // The walk runs eight past SDL's own count, so scancodes just beyond the end must give 0 as
  // well.
  for (uint32_t scancode = 0; scancode < SDL_SCANCODE_COUNT + 8; ++scancode) {
    SCOPED_TRACE(scancode);
    const auto it = keys.find(scancode);
    EXPECT_EQ(TranslateScancode(scancode), it == keys.end() ? 0 : it->second);
  }
  // 0xFFFFFFFF read as a signed number is -1 and would slip under a mere upper bound, so the range
  // check has to hold for the full unsigned value.
  for (uint32_t far : {1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(TranslateScancode(far), 0) << far;
}

// PromisedKeys writes scancodes as bare numbers. These rows use SDL's names instead, so a wrong
// number shared by that list and the table still shows up here.
TEST(KeyTable, NamedCases) {
  struct Row {
    SDL_Scancode scancode;
    uint16_t code;
  };
  const Row rows[] = {
      {SDL_SCANCODE_A, vk::A},
      {SDL_SCANCODE_LSHIFT, vk::Shift},
      {SDL_SCANCODE_RSHIFT, vk::Shift},
      {SDL_SCANCODE_KP_ENTER, vk::Return},
      {SDL_SCANCODE_RETURN, vk::Return},
      {SDL_SCANCODE_NONUSBACKSLASH, kNoKey},
      {SDL_SCANCODE_NONUSHASH, kNoKey},
      {SDL_SCANCODE_POWER, kNoKey},
      {SDL_SCANCODE_KP_EQUALS, kNoKey},
      {SDL_SCANCODE_EXECUTE, kNoKey},
      {SDL_SCANCODE_KP_HEXADECIMAL, kNoKey},
      {SDL_SCANCODE_MODE, kNoKey},
      {SDL_SCANCODE_0, vk::Digit0},
      {SDL_SCANCODE_KP_0, vk::Numpad0},
      {SDL_SCANCODE_F24, vk::F24},
  };
  for (const Row& row : rows) EXPECT_EQ(TranslateScancode(row.scancode), row.code) << row.scancode;
}

TEST(ButtonTable, EverySdlButton) {
  // The six first entries, lowest byte first, as the host's documentation packs them.
  constexpr uint64_t kPacked = 0x40301020005ull;
  // Button b takes byte b of the packed value: button 0 reads 0x05, button 1 reads 0x00, button 2
  // reads 0x02 and button 3 reads 0x01. From button 6 on the answer is Other.
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto expected = b < 6 ? static_cast<MouseButton>((kPacked >> (8 * b)) & 0xFF) : MouseButton::Other;
    EXPECT_EQ(TranslateButton(static_cast<uint8_t>(b)), expected);
  }
  EXPECT_EQ(TranslateButton(SDL_BUTTON_RIGHT), MouseButton::Right);
  EXPECT_EQ(TranslateButton(SDL_BUTTON_MIDDLE), MouseButton::Middle);
}

TEST(ModifierTable, EachSdlModifierBitAlone) {
  struct Row {
    uint16_t sdl;
    uint8_t bits;
  };
  const Row rows[] = {
      {SDL_KMOD_LSHIFT, KeyModifiers::Shift}, {SDL_KMOD_RSHIFT, KeyModifiers::Shift},
      {SDL_KMOD_LCTRL, KeyModifiers::Ctrl},   {SDL_KMOD_RCTRL, KeyModifiers::Ctrl},
      {SDL_KMOD_LALT, KeyModifiers::Alt},     {SDL_KMOD_RALT, KeyModifiers::Alt},
  };
  // Each row holds a single bit, so comparing for equality finds it. A bit without a row, such as
  // Caps Lock or a GUI key, keeps the expected value 0.
  for (unsigned bit = 0; bit < 16; ++bit) {
    const auto sdl = static_cast<uint16_t>(1u << bit);
    uint8_t expected = 0;
    for (const Row& row : rows) {
      if (row.sdl == sdl) expected = row.bits;
    }
    EXPECT_EQ(ModifiersFor(sdl), expected) << "SDL modifier bit " << bit;
  }
  // With all bits set, left and right variants fold into one flag each and the other bits add
  // nothing.
  EXPECT_EQ(ModifiersFor(0xFFFF), KeyModifiers::Shift | KeyModifiers::Ctrl | KeyModifiers::Alt);
}

}  // namespace
}  // namespace kiv::ui::sdl3
