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

namespace kiv::ui::sdl3 {
namespace {


const ui::InputEvent* FindKey(const test::RecordingSink& sink, InputEventKind kind, uint16_t key_code) {
  for (const ui::InputEvent& e : sink.inputs) {
    if (e.kind == kind && e.key_code == key_code) return &e;
  }
  return nullptr;
}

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
    test::RecordingSink sink;
    const auto typed = opened.Run({"xdotool", "key", "--delay", "0", c.xdotool}, sink);
    ASSERT_TRUE(typed && typed->exit_code == 0) << (typed ? typed->output : "the agent did not answer");
    ASSERT_TRUE(opened.PumpUntil(sink, [&] { return FindKey(sink, InputEventKind::KeyUp, c.key_code) != nullptr; }))
        << "no key-up of " << c.key_code << ":" << Describe(sink);
    const ui::InputEvent* down = FindKey(sink, InputEventKind::KeyDown, c.key_code);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->modifiers, c.modifiers);
    EXPECT_EQ(down->repeat, 0);
  }
}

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
    if (r.key_code == 0) break;
    out.push_back(r);
  }
  return out;
}

TEST(WindowsKeys, ChordsGiveTheSameRecordsInTheSameOrderAsOnLinux) {
  test::wine::OpenWineWindow opened("kiv chords");
  ASSERT_TRUE(opened.Ready()) << opened.Why();

  constexpr test::KeyRecord kEscapeUp{false, 0x1B, 0};
  for (const test::KeySequence& sequence : test::kKeySequences) {
    SCOPED_TRACE(sequence.xdotool);
    test::RecordingSink sink;
    // Escape after the chord: once its release is in, every record of the chord is.
    const auto typed = opened.Run({"xdotool", "key", "--delay", "0", sequence.xdotool, "Escape"}, sink);
    ASSERT_TRUE(typed && typed->exit_code == 0) << (typed ? typed->output : "the agent did not answer");
    ASSERT_TRUE(opened.PumpUntil(sink, [&] { return FindKey(sink, InputEventKind::KeyUp, 0x1B) != nullptr; }));
    std::vector<test::KeyRecord> records = KeyRecords(sink);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back(), kEscapeUp);
    records.resize(records.size() - 2);
    EXPECT_EQ(records, Expected(sequence)) << Describe(sink);
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3
