// Keys typed with xdotool into the Wine window reach the host as the same key codes and
// modifiers as on Linux: the tables are shared with the Linux suites (tests/support/key_cases.h).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/support/key_cases.h"
#include "tests/windows/linux_agent.h"
#include "tests/windows/wine_window.h"
#include "ui/key_codes.h"

namespace kiv::ui::sdl3 {
namespace {

// The named key codes are Windows' own: each name against the value <windows.h> gives it.
struct NamedCode {
  uint16_t named;
  // An int takes both the VK_ macros and the character literals used for digits and letters. The
  // comparison below promotes the 16-bit side to int, so neither value is cut to fit the other.
  int windows;
};
// <windows.h> has no VK_ macros for digits and letters: their key codes are the ASCII values, so
// '0' is 0x30 and 'A' is 0x41. A code is checked only if it has a row here, so a new name needs a
// new row.
constexpr NamedCode kNamedCodes[] = {
    {vk::Back, VK_BACK},
    {vk::Tab, VK_TAB},
    {vk::Return, VK_RETURN},
    {vk::Shift, VK_SHIFT},
    {vk::Control, VK_CONTROL},
    {vk::Menu, VK_MENU},
    {vk::Pause, VK_PAUSE},
    {vk::Capital, VK_CAPITAL},
    {vk::Escape, VK_ESCAPE},
    {vk::Space, VK_SPACE},
    {vk::Prior, VK_PRIOR},
    {vk::Next, VK_NEXT},
    {vk::End, VK_END},
    {vk::Home, VK_HOME},
    {vk::Left, VK_LEFT},
    {vk::Up, VK_UP},
    {vk::Right, VK_RIGHT},
    {vk::Down, VK_DOWN},
    {vk::Snapshot, VK_SNAPSHOT},
    {vk::Insert, VK_INSERT},
    {vk::Delete, VK_DELETE},
    {vk::Digit0, '0'},
    {vk::Digit1, '1'},
    {vk::Digit2, '2'},
    {vk::Digit3, '3'},
    {vk::Digit4, '4'},
    {vk::Digit5, '5'},
    {vk::Digit6, '6'},
    {vk::Digit7, '7'},
    {vk::Digit8, '8'},
    {vk::Digit9, '9'},
    {vk::A, 'A'},
    {vk::B, 'B'},
    {vk::C, 'C'},
    {vk::D, 'D'},
    {vk::E, 'E'},
    {vk::F, 'F'},
    {vk::G, 'G'},
    {vk::H, 'H'},
    {vk::I, 'I'},
    {vk::J, 'J'},
    {vk::K, 'K'},
    {vk::L, 'L'},
    {vk::M, 'M'},
    {vk::N, 'N'},
    {vk::O, 'O'},
    {vk::P, 'P'},
    {vk::Q, 'Q'},
    {vk::R, 'R'},
    {vk::S, 'S'},
    {vk::T, 'T'},
    {vk::U, 'U'},
    {vk::V, 'V'},
    {vk::W, 'W'},
    {vk::X, 'X'},
    {vk::Y, 'Y'},
    {vk::Z, 'Z'},
    {vk::LWin, VK_LWIN},
    {vk::RWin, VK_RWIN},
    {vk::Apps, VK_APPS},
    {vk::Numpad0, VK_NUMPAD0},
    {vk::Numpad1, VK_NUMPAD1},
    {vk::Numpad2, VK_NUMPAD2},
    {vk::Numpad3, VK_NUMPAD3},
    {vk::Numpad4, VK_NUMPAD4},
    {vk::Numpad5, VK_NUMPAD5},
    {vk::Numpad6, VK_NUMPAD6},
    {vk::Numpad7, VK_NUMPAD7},
    {vk::Numpad8, VK_NUMPAD8},
    {vk::Numpad9, VK_NUMPAD9},
    {vk::Multiply, VK_MULTIPLY},
    {vk::Add, VK_ADD},
    {vk::Subtract, VK_SUBTRACT},
    {vk::Decimal, VK_DECIMAL},
    {vk::Divide, VK_DIVIDE},
    {vk::F1, VK_F1},
    {vk::F2, VK_F2},
    {vk::F3, VK_F3},
    {vk::F4, VK_F4},
    {vk::F5, VK_F5},
    {vk::F6, VK_F6},
    {vk::F7, VK_F7},
    {vk::F8, VK_F8},
    {vk::F9, VK_F9},
    {vk::F10, VK_F10},
    {vk::F11, VK_F11},
    {vk::F12, VK_F12},
    {vk::F13, VK_F13},
    {vk::F14, VK_F14},
    {vk::F15, VK_F15},
    {vk::F16, VK_F16},
    {vk::F17, VK_F17},
    {vk::F18, VK_F18},
    {vk::F19, VK_F19},
    {vk::F20, VK_F20},
    {vk::F21, VK_F21},
    {vk::F22, VK_F22},
    {vk::F23, VK_F23},
    {vk::F24, VK_F24},
    {vk::NumLock, VK_NUMLOCK},
    {vk::Scroll, VK_SCROLL},
    {vk::Oem1, VK_OEM_1},
    {vk::OemPlus, VK_OEM_PLUS},
    {vk::OemComma, VK_OEM_COMMA},
    {vk::OemMinus, VK_OEM_MINUS},
    {vk::OemPeriod, VK_OEM_PERIOD},
    {vk::Oem2, VK_OEM_2},
    {vk::Oem3, VK_OEM_3},
    {vk::Oem4, VK_OEM_4},
    {vk::Oem5, VK_OEM_5},
    {vk::Oem6, VK_OEM_6},
    {vk::Oem7, VK_OEM_7},
};
// The lambda runs during compilation, so a name with the wrong value stops the build instead of
// failing a test. That works only while the table stays constexpr.
static_assert([] {
  for (const NamedCode& code : kNamedCodes) {
    if (code.named != code.windows) return false;
  }
  return true;
}());

// Gives the first match in order of arrival, or null when there is none yet, which the tests' wait
// conditions read as "keep pumping". The pointer leads into sink.inputs, so use it before further
// events are recorded.
const ui::InputEvent* FindKey(const test::RecordingSink& sink, InputEventKind kind, uint16_t key_code) {
  for (const ui::InputEvent& e : sink.inputs) {
    if (e.kind == kind && e.key_code == key_code) return &e;
  }
  return nullptr;
}

// Lists every input event, not just the keys, so a failure message also shows what arrived
// unexpectedly. Kinds appear as their enum numbers; with no events the text is empty.
std::string Describe(const test::RecordingSink& sink) {
  std::string out;
  for (const ui::InputEvent& e : sink.inputs) {
    out += " [kind " + std::to_string(static_cast<int>(e.kind)) + " key " + std::to_string(e.key_code) + " mod " +
           std::to_string(e.modifiers) + "]";
  }
  return out;
}

TEST(WindowsKeys, TypedKeysArriveAsTheyDoOnLinux) {
  test::wine::OpenWineWindow opened("kiv keys");
  ASSERT_TRUE(opened.Ready()) << opened.Why();

  for (const test::KeyCase& c : test::kTypedKeys) {
    SCOPED_TRACE(c.xdotool);
    // A new sink for each key: events left from an earlier case could otherwise satisfy the wait
    // for this one.
    test::RecordingSink sink;
    const auto typed = opened.Run({"xdotool", "key", "--delay", "0", c.xdotool}, sink);
    ASSERT_TRUE(typed && typed->exit_code == 0) << (typed ? typed->output : "the agent did not answer");
    // Waiting for the release is enough for both halves: the press comes before it, so the
    // key-down can be looked up below without pumping again.
    ASSERT_TRUE(opened.PumpUntil(sink, [&] { return FindKey(sink, InputEventKind::KeyUp, c.key_code) != nullptr; }))
        << "no key-up of " << c.key_code << ":" << Describe(sink);
    const ui::InputEvent* down = FindKey(sink, InputEventKind::KeyDown, c.key_code);
    ASSERT_NE(down, nullptr);
    // Only the press is compared here. The chord test below also compares the modifiers carried by
    // releases.
    EXPECT_EQ(down->modifiers, c.modifiers);
    EXPECT_EQ(down->repeat, 0);
  }
}

// Reduces the events to press or release, key code and modifiers, in order of arrival. Other kinds
// of input are dropped so that they cannot upset the comparison with the expected records.
std::vector<test::KeyRecord> KeyRecords(const test::RecordingSink& sink) {
  std::vector<test::KeyRecord> out;
  for (const ui::InputEvent& e : sink.inputs) {
    if (e.kind == InputEventKind::KeyDown || e.kind == InputEventKind::KeyUp) {
      out.push_back({e.kind == InputEventKind::KeyDown, e.key_code, e.modifiers});
    }
  }
  return out;
}

std::vector<test::KeyRecord> Expected(const test::KeySequence& sequence) {
  std::vector<test::KeyRecord> out;
  for (const test::KeyRecord& r : sequence.records) {
    // Key code 0 marks the end of the used records: codes 17, 65, 65, 17, 0 give four. A sequence
    // that fills every slot needs no end mark, as the loop then stops by itself.
    if (r.key_code == 0) break;
    out.push_back(r);
  }
  return out;
}

TEST(WindowsKeys, ChordsGiveTheSameRecordsInTheSameOrderAsOnLinux) {
  test::wine::OpenWineWindow opened("kiv chords");
  ASSERT_TRUE(opened.Ready()) << opened.Why();

  constexpr test::KeyRecord kEscapeUp{false, vk::Escape, 0};
  for (const test::KeySequence& sequence : test::kKeySequences) {
    SCOPED_TRACE(sequence.xdotool);
    test::RecordingSink sink;
    // Escape after the chord: once its release is in, every record of the chord is.
    const auto typed = opened.Run({"xdotool", "key", "--delay", "0", sequence.xdotool, "Escape"}, sink);
    ASSERT_TRUE(typed && typed->exit_code == 0) << (typed ? typed->output : "the agent did not answer");
    ASSERT_TRUE(opened.PumpUntil(sink, [&] { return FindKey(sink, InputEventKind::KeyUp, vk::Escape) != nullptr; }));
    std::vector<test::KeyRecord> records = KeyRecords(sink);
    // Escape alone accounts for two records. This must be a fatal check, because with fewer than
    // two the unsigned subtraction below would wrap round to a huge size.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back(), kEscapeUp);
    // Cuts off the press and release of Escape, leaving the chord: six records become four.
    records.resize(records.size() - 2);
    // Whole vectors are compared, so a missing, extra or reordered record fails. The check is not
    // fatal, and the remaining chords still run.
    EXPECT_EQ(records, Expected(sequence)) << Describe(sink);
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3
