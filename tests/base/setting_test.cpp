// The staged string setting: parse -> pending, apply -> applied, notify -> observers.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/setting.h"

namespace kiv {
namespace {

// Takes a string setting through parse, apply and notify, and checks after each stage which of the
// pending, applied and default values changed and who was told. A setting enters its Group when
// constructed and leaves it when destroyed, so each test declares the Group first and it outlives
// the setting. The later tests cover observers that change the list during a call, and several
// threads running the stages at once.
struct Group : SettingOwner {
  Group() : SettingOwner("test.group") {}
};

TEST(Setting, FreshSettingRendersAndGivesItsDefault) {
  Group g;
  Setting<std::string> s(g, "name", std::string("dflt"), "a description", 2);
  EXPECT_EQ(s.Get(), "dflt");
  EXPECT_EQ(s.Render(), "dflt");
  EXPECT_EQ(s.RenderDefault(), "dflt");
  EXPECT_EQ(s.Type(), SettingType::String);
  EXPECT_EQ(s.Constraints().constraint, 2);
  EXPECT_EQ(s.Name(), "name");
  EXPECT_EQ(s.Description(), "a description");
  ASSERT_EQ(g.Settings().size(), 1u);
  EXPECT_EQ(g.Find("name"), &s);
}

TEST(Setting, StagesMoveValueFromTextToUse) {
  Group g;
  Setting<std::string> s(g, "name", std::string(), "", 2);
  int calls = 0;
  s.AddObserver([&](const std::string&) { ++calls; });

  ASSERT_TRUE(s.Parse("x11"));
  EXPECT_EQ(s.Render(), "x11") << "Render shows the pending value";
  EXPECT_EQ(s.Get(), "") << "not applied yet";

  s.Apply();
  EXPECT_EQ(s.Get(), "x11");
  // Apply only copies pending to applied; observers run when NotifyObservers is called.
  EXPECT_EQ(calls, 0) << "Apply notifies nobody";
  EXPECT_EQ(s.RenderDefault(), "");
}

TEST(Setting, RejectedTextChangesNothing) {
  Group g;
  Setting<std::string> s(g, "name", std::string("keep"), "", 2);
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // after "a".
  const std::string with_nul("a\0b", 3);
  // After the NUL case come a two-byte sequence cut short, an encoded surrogate (U+D800) and a
  // byte that UTF-8 never uses. Parse converts into a local first, so a failure leaves the pending
  // value as it was.
  for (const std::string& bad : {with_nul, std::string("\xC3"), std::string("\xED\xA0\x80"), std::string("\xFF")}) {
    EXPECT_FALSE(s.Parse(bad)) << "rejects text with a NUL or malformed UTF-8";
  }
  EXPECT_EQ(s.Render(), "keep");
  EXPECT_EQ(s.Get(), "keep");
  EXPECT_TRUE(s.Parse("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80")) << "valid UTF-8 is accepted";
}

TEST(Setting, ObserversAreCalledInOrderWithTheAppliedValue) {
  Group g;
  Setting<std::string> s(g, "name", std::string(), "", 2);
  s.NotifyObservers();  // none: no call, no crash
  std::vector<std::string> seen;
  s.AddObserver([&](const std::string& v) { seen.push_back("first:" + v); });
  s.AddObserver([&](const std::string& v) { seen.push_back("second:" + v); });
  ASSERT_TRUE(s.Parse("dummy"));
  s.Apply();
  // Parsed but not applied, so the observers must still get "dummy": NotifyObservers reads the
  // applied value.
  ASSERT_TRUE(s.Parse("pending-only"));
  s.NotifyObservers();
  EXPECT_EQ(seen, (std::vector<std::string>{"first:dummy", "second:dummy"}));
}

TEST(Setting, ObserverThatRemovesItselfIsCalledOnceThenNoMore) {
  Group g;
  Setting<std::string> s(g, "name", std::string(), "", 2);
  int self_calls = 0;
  int other_calls = 0;
  uint64_t self_id = 0;
  // The callback captures self_id by reference because the id is known only once AddObserver has
  // returned. Erasing its own entry in mid-call is fine for the running callback, as
  // NotifyObservers holds a shared pointer to it.
  self_id = s.AddObserver([&](const std::string&) {
    ++self_calls;
    EXPECT_TRUE(s.RemoveObserver(self_id)) << "the setting is not locked during the call";
    EXPECT_EQ(s.Get(), "") << "and can be read";
  });
  s.AddObserver([&](const std::string&) { ++other_calls; });
  s.NotifyObservers();
  s.NotifyObservers();
  EXPECT_EQ(self_calls, 1);
  EXPECT_EQ(other_calls, 2);
  EXPECT_FALSE(s.RemoveObserver(self_id));
}

TEST(Setting, ConcurrentStagesNeverTearAValue) {
  Group g;
  Setting<std::string> s(g, "name", std::string(64, 'a'), "", 2);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // A whole value is 64 copies of one character. The size is tested first, so v[0] is not compared
  // for a string of the wrong length.
  auto whole = [](const std::string& v) { return v.size() == 64 && v.find_first_not_of(v[0]) == std::string::npos; };
  s.AddObserver([&](const std::string& v) {
    if (!whole(v)) ++torn;
  });
  std::vector<std::thread> threads;
  for (char c : {'b', 'c', 'd'}) {
    // The letter is captured by value, since the loop variable changes while the threads run.
    threads.emplace_back([&, c] {
      const std::string text(64, c);
      for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(s.Parse(text));
        s.Apply();
        s.NotifyObservers();
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      if (!whole(s.Get()) || !whole(s.Render())) ++torn;
    }
  });
  // Joins the three writers but not the reader, which is last in the list and loops until stop is
  // set; joining it here would hang.
  for (std::size_t i = 0; i + 1 < threads.size(); ++i) threads[i].join();
  stop = true;
  threads.back().join();
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(whole(s.Get()));
}

TEST(Setting, DestroyedSettingLeavesItsGroup) {
  Group g;
  {
    Setting<std::string> s(g, "gone", std::string(), "", 2);
    EXPECT_EQ(g.Settings().size(), 1u);
  }
  EXPECT_TRUE(g.Settings().empty());
  EXPECT_EQ(g.Find("gone"), nullptr);
}

}  // namespace
}  // namespace kiv
