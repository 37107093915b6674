// The host's settings registry and configuration: what a user types reaches the setting, and
// every mistake is named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <new>

#include <gtest/gtest.h>

#include "host/settings_registry.h"
#include "settings/setting.h"

namespace kiv::host {
namespace {

// Tests how configuration text reaches settings and how mistakes are reported. Text becomes key
// and value pairs through Set, FromText or FromFile; a registry is built on those pairs, and
// Register passes them to the settings of a group, which the tests read back with Get and Render.
// Tests that use a configuration fill it before they build the registry. Small SettingOwner types
// stand for the groups, and tables of cases compare whole error messages, so a changed wording
// fails here too.
struct Group : SettingOwner {
  Group() : SettingOwner("ui.sdl"), video_driver(*this, "video_driver", std::string(), "", 2) {}
  Setting<std::string> video_driver;
};

// The name is built from the seed and the running test, so a second call in the same test gives
// the same path and replaces the first file. Finish with the first file before writing another.
std::filesystem::path WriteFile(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kiv-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".conf");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller can open it.
  std::ofstream(path) << text;
  return path;
}

TEST(SettingsRegistry, RegistrationParsesAppliesAndNotifies) {
  Configuration c;
  ASSERT_TRUE(c.Set("ui.sdl.video_driver=dummy").has_value());
  SettingsRegistry r(c);
  Group g;
  std::string notified;
  // Added before Register, because the notification under test is sent during registration.
  g.video_driver.AddObserver([&](const std::string& v) { notified = v; });
  ASSERT_TRUE(r.Register(g).has_value());
  EXPECT_EQ(g.video_driver.Get(), "dummy");
  EXPECT_EQ(notified, "dummy");
  EXPECT_TRUE(r.IsRegistered(g));
  EXPECT_TRUE(r.Unregister(g));
  // The second call finds nothing to remove and must say so by returning false.
  EXPECT_FALSE(r.Unregister(g));
}

TEST(SettingsRegistry, MistakesAreNamedAndChangeNothing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;
  };
  // In the second case the two unknown names come back sorted, not in the order they were set, and
  // the known video_driver is left out. The explicit length 7 keeps the NUL inside the string,
  // where a plain literal would end at it. In the last case the byte FF is shown as four
  // characters, 56 of the v's bring that to 60, and the size named is that of the raw value, 1 +
  // 10000.
  const Case cases[] = {
      {{{"ui.sdl.vidoe_driver", "x11"}}, "unknown setting 'ui.sdl.vidoe_driver'"},
      {{{"ui.sdl.vidoe_driver", "x11"}, {"ui.sdl.driver", "x11"}, {"ui.sdl.video_driver", "x11"}},
       "unknown settings 'ui.sdl.driver', 'ui.sdl.vidoe_driver'"},
      {{{"ui.sdl.video_driver", "\xFF"}},
       "invalid value '\\xFF' for setting 'ui.sdl.video_driver': it is not valid UTF-8"},
      {{{"ui.sdl.video_driver", std::string("dum\0my\x1B", 7)}},
       "invalid value 'dum\\0my\\x1B' for setting 'ui.sdl.video_driver': it contains a NUL byte"},
      {{{"ui.sdl.video_driver", "\xFF" + std::string(10000, 'v')}},
       "invalid value '\\xFF" + std::string(56, 'v') +
           "... (10001 bytes)' for setting 'ui.sdl.video_driver': it is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    Configuration config;
    // The form with two arguments takes the key and value as they are. The form that parses an
    // assignment refuses invalid UTF-8 and overlong text itself, so those values would never reach
    // the registry.
    for (const auto& [k, v] : c.values) config.Set(k, v);
    SettingsRegistry r(config);
    Group g;
    Result<void> result = r.Register(g);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(result.error().message, c.message);
    // Parsing and applying a value are separate steps of a setting, so both Get and Render are
    // checked: neither may show anything of the refused value.
    EXPECT_EQ(g.video_driver.Get(), "");
    EXPECT_EQ(g.video_driver.Render(), "");
    EXPECT_FALSE(r.IsRegistered(g));
  }
}

// The default "oldA" differs from both the empty string and the configured "newA", so a test can
// tell an untouched setting from a cleared or a changed one.
struct TwoSettings : SettingOwner {
  TwoSettings() : SettingOwner("grp"), a(*this, "a", std::string("oldA"), "", 2), b(*this, "b", std::string(), "", 2) {}
  Setting<std::string> a;
  Setting<std::string> b;
};

TEST(SettingsRegistry, ARejectedValueLeavesTheOtherSettingsOfTheGroupAlone) {
  Configuration config;
  config.Set("grp.a", "newA");
  // C3 starts a two-byte UTF-8 character that never continues, so b is refused while a has a good
  // value. A Register that finished one setting before looking at the next would already have left
  // "newA" in a.
  config.Set("grp.b", "\xC3");
  SettingsRegistry r(config);
  TwoSettings g;
  Result<void> result = r.Register(g);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "invalid value '\\xC3' for setting 'grp.b': it is not valid UTF-8");
  EXPECT_EQ(g.a.Render(), "oldA");
  EXPECT_EQ(g.a.Get(), "oldA");
  EXPECT_EQ(g.b.Render(), "");
}

// One setting whose group and key the test picks, so that groups with nested names such as "ui"
// and "ui.sdl" can stand side by side.
struct Named : SettingOwner {
  Named(const char* group, const char* setting) : SettingOwner(group), s(*this, setting, std::string(), "", 2) {}
  Setting<std::string> s;
};

TEST(SettingsRegistry, AKeyBelongsToTheLongestGroupThatPrefixesIt) {
  // Both orders matter: with the outer group first, "ui.sdl.video_driver" also starts with "ui."
  // and the registry has not yet met "ui.sdl". Registering "ui" must neither refuse that key nor
  // take it.
  for (const bool outer_first : {true, false}) {
    Configuration config;
    config.Set("ui.scale", "2");
    config.Set("ui.sdl.video_driver", "dummy");
    // This key also starts with "ui.", yet registering "ui" must succeed: the rest, "gone.key",
    // has a dot, so it may belong to a group "ui.gone" still to come. It shows up in UnclaimedKeys
    // instead.
    config.Set("ui.gone.key", "1");
    SettingsRegistry r(config);
    Named outer("ui", "scale");
    Named inner("ui.sdl", "video_driver");
    for (Named* g : outer_first ? std::vector<Named*>{&outer, &inner} : std::vector<Named*>{&inner, &outer}) {
      Result<void> result = r.Register(*g);
      ASSERT_TRUE(result.has_value()) << g->Name() << ": " << result.error().message;
    }
    EXPECT_EQ(outer.s.Get(), "2");
    EXPECT_EQ(inner.s.Get(), "dummy");
    EXPECT_EQ(r.UnclaimedKeys(), std::vector<std::string>{"ui.gone.key"}) << "a key no group took is still named";
  }
}

TEST(SettingsRegistry, AGroupDestroyedWithoutUnregisterIsNeverRead) {
  SettingsRegistry r;
  // Raw storage lets the test end a group's lifetime while the memory stays valid, and then build
  // another group at exactly the same address.
  alignas(Group) unsigned char storage[sizeof(Group)];
  auto* first = new (storage) Group;
  ASSERT_TRUE(r.Register(*first).has_value());
  first->~Group();  // the mistake: destroyed while registered
  // Overwrites whatever the destructor left behind, so a registry that still read the dead group
  // would meet garbage instead of a plausible old name.
  std::memset(storage, 0xA5, sizeof(storage));
  auto* second = new (storage) Group;  // another group at the same address
  Result<void> again = r.Register(*second);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "settings group 'ui.sdl' is already registered");
  second->~Group();

  struct Other : SettingOwner {
    Other() : SettingOwner("render") {}
  };
  SettingsRegistry r2;
  // Sized for the larger of the two types, since a Group lives here first and an Other then takes
  // its place.
  alignas(Other) unsigned char at[sizeof(Other) > sizeof(Group) ? sizeof(Other) : sizeof(Group)];
  auto* g = new (at) Group;
  ASSERT_TRUE(r2.Register(*g).has_value());
  g->~Group();
  auto* o = new (at) Other;
  Result<void> other = r2.Register(*o);
  ASSERT_FALSE(other.has_value());
  // The address now holds "render", so the name "ui.sdl" has to come from something that outlived
  // the destroyed group.
  EXPECT_EQ(other.error().message,
            "settings group 'render' comes at the address of group 'ui.sdl', which is still registered: a group must "
            "be unregistered before it is destroyed");
  o->~Other();
}

TEST(SettingsRegistry, SecondGroupOfTheSameNameIsRefused) {
  // The groups are declared after the registry and so are destroyed before it, with a still
  // registered. The registry's own destructor must therefore not touch its groups.
  SettingsRegistry r;
  Group a;
  Group b;
  ASSERT_TRUE(r.Register(a).has_value());
  // The two objects have different addresses, so it is the name alone that makes this a duplicate.
  Result<void> second = r.Register(b);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, "settings group 'ui.sdl' is already registered");
}

TEST(SettingsRegistry, KeysOfGroupsThatNeverRegisterAreReported) {
  Configuration c;
  ASSERT_TRUE(c.Set("ui.sdl.video_driver=x11").has_value());
  ASSERT_TRUE(c.Set("render.vsync=on").has_value());
  SettingsRegistry r(c);
  Group g;
  ASSERT_TRUE(r.Register(g).has_value());
  // Register does not fail over a key of a foreign group, since that group may come later. Asking
  // for the unclaimed keys is how such a key gets named.
  EXPECT_EQ(r.UnclaimedKeys(), std::vector<std::string>{"render.vsync"});
}

TEST(Configuration, FileWithSectionsCommentsAndOverrides) {
  const auto file = WriteFile(
      "# a comment\n"
      "; another\n"
      "ui.sdl.video_driver = x11\n"
      "\n"
      "[render]\n"
      "vsync = on \n");
  Result<Configuration> c = Configuration::FromFile(file);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->Values().at("ui.sdl.video_driver"), "x11");
  EXPECT_EQ(c->Values().at("render.vsync"), "on");

  Configuration overrides;
  ASSERT_TRUE(overrides.Set("ui.sdl.video_driver=dummy").has_value());
  // On a key both sides have, the value of the argument replaces the one from the file. Unlike a
  // repeat within one file or among assignments, this is no error.
  c->Merge(overrides);
  EXPECT_EQ(c->Values().at("ui.sdl.video_driver"), "dummy") << "the command line wins";
  std::filesystem::remove(file);
}

TEST(Configuration, TheFileFormat) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> values;
  };
  // The cases fix these rules: a leading byte order mark is dropped; CR, LF and CRLF each end a
  // line; a section name and a key are joined with a dot, so "[ui]" with "sdl.video_driver" gives
  // "ui.sdl.video_driver"; and '#' starts a comment after a value only when a blank precedes it.
  // Hence "a#b" stays whole, while "r.w =" followed by a tab and '#' gives an empty value.
  const Case cases[] = {
      {"\xEF\xBB\xBFui.sdl.video_driver = dummy\n", {{"ui.sdl.video_driver", "dummy"}}},
      {"# a\r[ui.sdl]\rvideo_driver = dummy\rother = x", {{"ui.sdl.video_driver", "dummy"}, {"ui.sdl.other", "x"}}},
      {"ui.sdl.video_driver\t=\tdummy \r\n\r\nr.v=1\r\n", {{"ui.sdl.video_driver", "dummy"}, {"r.v", "1"}}},
      {"ui.sdl.video_driver = dummy # headless\nr.v = a#b\nr.w =\t# nothing\n",
       {{"ui.sdl.video_driver", "dummy"}, {"r.v", "a#b"}, {"r.w", ""}}},
      {"[ui]\nsdl.video_driver = été\n", {{"ui.sdl.video_driver", "été"}}},
      // A comment after a section header, as after a value.
      {"[ui.sdl]  # the driver\nvideo_driver = dummy\n[r]\t# render\nv = 1\n",
       {{"ui.sdl.video_driver", "dummy"}, {"r.v", "1"}}},
      {"", {}},
      {"\xEF\xBB\xBF", {}},
  };
  for (const Case& c : cases) {
    // The second argument is only a label for messages; no file of that name is read.
    Result<Configuration> config = Configuration::FromText(c.text, "kiv.conf");
    ASSERT_TRUE(config.has_value()) << c.text << ": " << config.error().message;
    EXPECT_EQ(config->Values(), c.values) << c.text;
  }
}

TEST(Configuration, BadInputIsAClearError) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"ui.sdl.video_driver x11\n", "kiv.conf:1: expected group.key = value, found 'ui.sdl.video_driver x11'"},
      {"novalue = 1\n", "kiv.conf:1: expected group.key = value, found 'novalue = 1'"},
      {" = 1\n", "kiv.conf:1: expected group.key = value, found '= 1'"},
      {"a.b = 1\n\na.b = 2\n", "kiv.conf:3: 'a.b' is set again (first on line 1)"},
      {"[a]\nb = 1\n[a]\n b = 2\n", "kiv.conf:4: 'a.b' is set again (first on line 2)"},
      {std::string("a.b = x\0y\n", 10), "kiv.conf:1: the text contains a NUL byte, found 'a.b = x\\0y'"},
      {"a.b = \xFF\x07\n", "kiv.conf:1: the text is not valid UTF-8, found 'a.b = \\xFF\\x07'"},
      {"a.b = " + std::string(5000, 'v'), "kiv.conf:1: the line is longer than 4096 bytes"},
      {"[]\n", "kiv.conf:1: the section name is empty or not UTF-8 text, found '[]'"},
      {"[ ] # none\n", "kiv.conf:1: the section name is empty or not UTF-8 text, found '[ ]'"},
      {"[a]#b\n", "kiv.conf:1: expected group.key = value, found '[a]#b'"},
  };
  for (const Case& c : cases) {
    Result<Configuration> f = Configuration::FromText(c.text, "kiv.conf");
    ASSERT_FALSE(f.has_value()) << c.text;
    EXPECT_EQ(f.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(f.error().message, c.message);
  }
}

TEST(Configuration, SetTrimsLikeAFileAndRefusesWhatAFileRefuses) {
  // The same object serves all the cases below, so the "set twice" case collides with this first
  // assignment. That one had blanks around its key, so the comparison is made on the trimmed key.
  Configuration c;
  ASSERT_TRUE(c.Set(" ui.sdl.video_driver = dummy ").has_value());
  EXPECT_EQ(c.Values().at("ui.sdl.video_driver"), "dummy");
  struct Case {
    std::string assignment;
    std::string message;
  };
  const Case cases[] = {
      {"novalue", "--set: expected group.key=value, found 'novalue'"},
      {"=x", "--set: expected group.key=value, found '=x'"},
      {"nodot=1", "--set: expected group.key=value, found 'nodot=1'"},
      {"ui.sdl.video_driver=x11", "--set: 'ui.sdl.video_driver' is set twice"},
      {"a.b=\xFF", "--set: the text is not valid UTF-8, found 'a.b=\\xFF'"},
      {"a.b=" + std::string(5000, 'v'), "--set: the assignment is longer than 4096 bytes"},
  };
  for (const Case& k : cases) {
    Result<void> r = c.Set(k.assignment);
    ASSERT_FALSE(r.has_value()) << k.assignment;
    EXPECT_EQ(r.error().message, k.message);
  }
}

TEST(Configuration, FilesThatCannotBeReadAreNamedWithTheReason) {
  const auto dir = std::filesystem::temp_directory_path();
  // One byte over the limit. The text is also a single overlong line, but the expected message is
  // about the size of the file, which must be judged first.
  const auto big = WriteFile(std::string(Configuration::kMostFileBytes + 1, '#'));
  struct Case {
    std::filesystem::path file;
    ErrorCode code;
    std::string why;
  };
  const Case cases[] = {
      {"/nonexistent/kiv.conf", ErrorCode::NotFound, "no such file"},
      {dir, ErrorCode::InvalidArgument, "it is a directory"},
      {"/dev/zero", ErrorCode::InvalidArgument, "it is not a regular file"},
      {big, ErrorCode::InvalidArgument, "it is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    Result<Configuration> f = Configuration::FromFile(c.file);
    ASSERT_FALSE(f.has_value()) << c.file;
    EXPECT_EQ(f.error().code, c.code) << c.file;
    EXPECT_EQ(f.error().message, "cannot read configuration file '" + c.file.string() + "': " + c.why);
  }
  // This must come before the next WriteFile, which returns the same path: removed later, the file
  // about to be read would be gone.
  std::filesystem::remove(big);
  // Lines of 100 bytes keep clear of the line limit. The loop stops at 1048500 bytes, and the 7
  // bytes of "a.b = 1" bring the file to 1048507, just below the limit of 1048576.
  std::string comments;
  while (comments.size() + 100 < Configuration::kMostFileBytes) comments += std::string(99, '#') + "\n";
  const auto ok = WriteFile(comments + "a.b = 1");
  Result<Configuration> at_limit = Configuration::FromFile(ok);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  EXPECT_EQ(at_limit->Values().at("a.b"), "1");
  std::filesystem::remove(ok);
}

// The limits themselves: a file of exactly the byte limit and a line of exactly the line limit
// are read; one byte more is refused.
TEST(Configuration, TheLimitsAreExact) {
  const std::string key = "a.b = ";
  // The key part takes 6 bytes, so 4090 v's fill the line to 4096.
  const std::string longest_line = key + std::string(Configuration::kMostLineBytes - key.size(), 'v');
  ASSERT_EQ(longest_line.size(), 4096u);
  // The line ending does not count towards the limit: with CRLF the text is 4098 bytes long and
  // must still be read.
  for (const std::string& ending : {std::string(), std::string("\n"), std::string("\r\n")}) {
    Result<Configuration> at = Configuration::FromText(longest_line + ending, "kiv.conf");
    ASSERT_TRUE(at.has_value()) << at.error().message;
    EXPECT_EQ(at->Values().at("a.b").size(), 4096u - key.size());
    Result<Configuration> past = Configuration::FromText(longest_line + "v" + ending, "kiv.conf");
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().message, "kiv.conf:1: the line is longer than 4096 bytes");
  }
  const std::string set = "a.b=" + std::string(Configuration::kMostLineBytes - 4, 'v');
  // Each call uses a fresh Configuration, so the second one cannot fail for setting a.b twice
  // instead of for its length.
  EXPECT_TRUE(Configuration().Set(set).has_value());
  Result<void> set_past = Configuration().Set(set + "v");
  ASSERT_FALSE(set_past.has_value());
  EXPECT_EQ(set_past.error().message, "--set: the assignment is longer than 4096 bytes");

  // Exactly 1 MiB: comment lines, and a last line without an end that sets a key.
  std::string text;
  const std::string last = "\na.b = 1";
  while (text.size() + 4096 + last.size() <= Configuration::kMostFileBytes) text += std::string(4095, '#') + "\n";
  // Fills the gap exactly: the loop leaves 255 lines of 4096 bytes, 1044480 in all, and last takes
  // 8, so 4088 '#' make up the rest.
  text += std::string(Configuration::kMostFileBytes - text.size() - last.size(), '#') + last;
  ASSERT_EQ(text.size(), std::size_t{1} << 20);
  const auto exact = WriteFile(text);
  Result<Configuration> read = Configuration::FromFile(exact);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->Values().at("a.b"), "1");
  const auto over = WriteFile("#" + text);
  Result<Configuration> refused = Configuration::FromFile(over);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "cannot read configuration file '" + over.string() + "': it is larger than 1048576 bytes");
  std::filesystem::remove(exact);
  // The same path as exact, so it is already gone; remove returns false for a missing file and
  // does not throw.
  std::filesystem::remove(over);
}

// What is not a regular file is refused before it is opened: a FIFO with no writer would hang
// in the open. A loop of symbolic links is not "no such file".
TEST(Configuration, OnlyARegularFileIsOpened) {
  const auto dir = std::filesystem::temp_directory_path() / ("kiv-config-fifo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Runs on a thread of its own so that the test can notice a hang and not be caught in it.
  auto read = std::async(std::launch::async, [&] { return Configuration::FromFile(fifo); });
  // On a timeout the reader has to be released before FAIL returns: the destructor of a future
  // from std::async waits for its thread, so the test would hang there instead.
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int unblock = open(fifo.c_str(), O_WRONLY);  // lets the hung read end
    close(unblock);
    FAIL() << "reading a FIFO with no writer hangs";
  }
  Result<Configuration> f = read.get();
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().code, ErrorCode::InvalidArgument);
  EXPECT_EQ(f.error().message, "cannot read configuration file '" + fifo.string() + "': it is not a regular file");

  const auto loop = dir / "loop.conf";
  // The target does not exist yet, which a symbolic link allows. The next link points back here,
  // so following either one fails with ELOOP.
  std::filesystem::create_symlink(dir / "other.conf", loop);
  std::filesystem::create_symlink(loop, dir / "other.conf");
  Result<Configuration> l = Configuration::FromFile(loop);
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().code, ErrorCode::PlatformFailure);
  EXPECT_EQ(l.error().message, "cannot read configuration file '" + loop.string() + "': " + std::strerror(ELOOP));
  std::filesystem::remove_all(dir);
}

// A host's own check of a value runs before anything of the group changes, and names the value.
TEST(SettingsRegistry, AValueCheckRefusesBeforeAnythingChanges) {
  Configuration config;
  config.Set("grp.a", "newA");
  config.Set("grp.b", "nope");
  SettingsRegistry r(config);
  // The check returns an empty string to accept a value, or the reason for refusing it, which ends
  // the error message. It has to be set before Register, which is what runs it.
  r.SetValueCheck("grp.b", [](std::string_view v) { return v == "ok" ? std::string() : "not ok here"; });
  TwoSettings g;
  int notified = 0;
  // Counts notifications for a, whose value is good: the refusal of b must come before a's
  // observers hear of anything.
  g.a.AddObserver([&](const std::string&) { ++notified; });
  Result<void> refused = r.Register(g);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "invalid value 'nope' for setting 'grp.b': not ok here");
  EXPECT_EQ(g.a.Render(), "oldA");
  EXPECT_EQ(g.a.Get(), "oldA");
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(r.IsRegistered(g));

  Configuration good;
  good.Set("grp.b", "ok");
  SettingsRegistry r2(good);
  r2.SetValueCheck("grp.b", [](std::string_view v) { return v == "ok" ? std::string() : "not ok here"; });
  // The same group may go to another registry, because the first one refused it and so never held
  // it.
  ASSERT_TRUE(r2.Register(g).has_value());
  EXPECT_EQ(g.b.Get(), "ok");
}

// A group unregistered and registered again while another stays: each keeps its own name, and
// the one that stayed is still the only one of its name.
TEST(SettingsRegistry, AGroupRegistersAgainWhileAnotherStays) {
  Configuration config;
  config.Set("first.s", "1");
  config.Set("second.s", "2");
  SettingsRegistry r(config);
  Named first("first", "s");
  Named second("second", "s");
  ASSERT_TRUE(r.Register(first).has_value());
  ASSERT_TRUE(r.Register(second).has_value());
  // Removes the earlier of two entries, so this also checks that the one behind it keeps its name
  // and its registration.
  ASSERT_TRUE(r.Unregister(first));
  EXPECT_FALSE(r.IsRegistered(first));
  EXPECT_TRUE(r.IsRegistered(second));

  Named another_second("second", "s");
  Result<void> twice = r.Register(another_second);
  ASSERT_FALSE(twice.has_value()) << "'second' is still registered";
  EXPECT_EQ(twice.error().message, "settings group 'second' is already registered");

  // Moves the value away from "1"; otherwise the check after the second Register would pass even
  // if the configuration were not applied again.
  first.s.Parse("changed");
  first.s.Apply();
  Result<void> again = r.Register(first);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(first.s.Get(), "1") << "the configured value is applied again";
  EXPECT_TRUE(r.IsRegistered(first));
  EXPECT_TRUE(r.IsRegistered(second));
  // Groups are listed in order of registration, so first, having registered again, now comes after
  // second.
  EXPECT_EQ(r.Groups(), (std::vector<SettingOwner*>{&second, &first}));
  EXPECT_TRUE(r.UnclaimedKeys().empty());
}

// A key that only starts like a longer group's name ("ui.sdlx" beside a group "ui.sdl") is the
// shorter group's key, and unknown there; it is never left to the longer group.
TEST(SettingsRegistry, AKeyThatOnlyStartsLikeALongerGroupIsNotItsKey) {
  for (const bool longer_first : {true, false}) {
    Configuration config;
    // After "ui.sdl" comes 'x' and not a dot, so the key is "sdlx" in group "ui", which knows only
    // "scale".
    config.Set("ui.sdlx", "1");
    config.Set("ui.sdl.video_driver", "dummy");
    SettingsRegistry r(config);
    Named outer("ui", "scale");
    Named inner("ui.sdl", "video_driver");
    if (longer_first) {
      // The longer group must register without complaint although "ui.sdlx" begins with its name.
      ASSERT_TRUE(r.Register(inner).has_value());
    }
    Result<void> result = r.Register(outer);
    ASSERT_FALSE(result.has_value()) << (longer_first ? "longer group first" : "shorter group first");
    EXPECT_EQ(result.error().message, "unknown setting 'ui.sdlx'");
    if (!longer_first) {
      // The refusal of the shorter group must leave the registry usable: the longer one still
      // registers and gets its value.
      ASSERT_TRUE(r.Register(inner).has_value());
    }
    EXPECT_EQ(inner.s.Get(), "dummy");
  }
}

}  // namespace
}  // namespace kiv::host
