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
  struct Range {
    uint32_t first, last;
    uint16_t code;
  };
  const Range ranges[] = {
      {4, 29, 0x41},    // letters
      {30, 38, 0x31},   // digits 1-9
      {58, 69, 0x70},   // F1-F12
      {89, 97, 0x61},   // keypad 1-9
      {104, 115, 0x7C}, // F13-F24
  };
  std::map<uint32_t, uint16_t> keys;
  for (const Range& r : ranges) {
    for (uint32_t s = r.first; s <= r.last; ++s) keys[s] = static_cast<uint16_t>(r.code + (s - r.first));
  }
  const std::pair<uint32_t, uint16_t> singles[] = {
      {39, 0x30},  {40, 0x0D},  {41, 0x1B},  {42, 0x08},  {43, 0x09},  {44, 0x20},  {45, 0xBD},  {46, 0xBB},
      {47, 0xDB},  {48, 0xDD},  {49, 0xDC},  {51, 0xBA},  {52, 0xDE},  {53, 0xC0},  {54, 0xBC},  {55, 0xBE},
      {56, 0xBF},  {57, 0x14},  {70, 0x2C},  {71, 0x91},  {72, 0x13},  {73, 0x2D},  {74, 0x24},  {75, 0x21},
      {76, 0x2E},  {77, 0x23},  {78, 0x22},  {79, 0x27},  {80, 0x25},  {81, 0x28},  {82, 0x26},  {83, 0x90},
      {84, 0x6F},  {85, 0x6A},  {86, 0x6D},  {87, 0x6B},  {88, 0x0D},  {98, 0x60},  {99, 0x6E},  {101, 0x5D},
      {224, 0x11}, {228, 0x11}, {225, 0x10}, {229, 0x10}, {226, 0x12}, {230, 0x12}, {227, 0x5B}, {231, 0x5C},
  };
  for (const auto& [scancode, code] : singles) keys[scancode] = code;
  return keys;
}

TEST(KeyTable, EveryScancodeGivesThePromisedKeyOrNone) {
  const std::map<uint32_t, uint16_t> keys = PromisedKeys();
  ASSERT_EQ(keys.size(), 26u + 9 + 12 + 9 + 12 + 48);
  for (uint32_t scancode = 0; scancode < SDL_SCANCODE_COUNT + 8; ++scancode) {
    SCOPED_TRACE(scancode);
    const auto it = keys.find(scancode);
    EXPECT_EQ(TranslateScancode(scancode), it == keys.end() ? 0 : it->second);
  }
  for (uint32_t far : {1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(TranslateScancode(far), 0) << far;
}

TEST(KeyTable, NamedCases) {
  struct Row {
    SDL_Scancode scancode;
    uint16_t code;
  };
  const Row rows[] = {
      {SDL_SCANCODE_A, 0x41},         {SDL_SCANCODE_LSHIFT, 0x10},      {SDL_SCANCODE_RSHIFT, 0x10},
      {SDL_SCANCODE_KP_ENTER, 0x0D},  {SDL_SCANCODE_RETURN, 0x0D},      {SDL_SCANCODE_NONUSBACKSLASH, 0},
      {SDL_SCANCODE_NONUSHASH, 0},    {SDL_SCANCODE_POWER, 0},          {SDL_SCANCODE_KP_EQUALS, 0},
      {SDL_SCANCODE_EXECUTE, 0},      {SDL_SCANCODE_KP_HEXADECIMAL, 0}, {SDL_SCANCODE_MODE, 0},
      {SDL_SCANCODE_0, 0x30},         {SDL_SCANCODE_KP_0, 0x60},        {SDL_SCANCODE_F24, 0x87},
  };
  for (const Row& row : rows) EXPECT_EQ(TranslateScancode(row.scancode), row.code) << row.scancode;
}

TEST(ButtonTable, EverySdlButton) {
  // The six first entries, lowest byte first, as the host's documentation packs them.
  constexpr uint64_t kPacked = 0x40301020005ull;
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
  for (unsigned bit = 0; bit < 16; ++bit) {
    const auto sdl = static_cast<uint16_t>(1u << bit);
    uint8_t expected = 0;
    for (const Row& row : rows) {
      if (row.sdl == sdl) expected = row.bits;
    }
    EXPECT_EQ(ModifiersFor(sdl), expected) << "SDL modifier bit " << bit;
  }
  EXPECT_EQ(ModifiersFor(0xFFFF), KeyModifiers::Shift | KeyModifiers::Ctrl | KeyModifiers::Alt);
}

}  // namespace
}  // namespace kiv::ui::sdl3
