// The host's settings registry and configuration: what a user types reaches the setting, and
// every mistake is named.
#include <cstring>
#include <fstream>
#include <map>
#include <new>

#include <gtest/gtest.h>

#include "host/settings_registry.h"
#include "settings/setting.h"

namespace kiv::host {
namespace {

struct Group : SettingOwner {
  Group() : SettingOwner("ui.sdl"), video_driver(*this, "video_driver", std::string(), "", 2) {}
  Setting<std::string> video_driver;
};

std::filesystem::path WriteFile(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kiv-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".conf");
  std::ofstream(path) << text;
  return path;
}

TEST(SettingsRegistry, RegistrationParsesAppliesAndNotifies) {
  Configuration c;
  ASSERT_TRUE(c.Set("ui.sdl.video_driver=dummy").has_value());
  SettingsRegistry r(c);
  Group g;
  std::string notified;
  g.video_driver.AddObserver([&](const std::string& v) { notified = v; });
  ASSERT_TRUE(r.Register(g).has_value());
  EXPECT_EQ(g.video_driver.Get(), "dummy");
  EXPECT_EQ(notified, "dummy");
  EXPECT_TRUE(r.IsRegistered(g));
  EXPECT_TRUE(r.Unregister(g));
  EXPECT_FALSE(r.Unregister(g));
}

TEST(SettingsRegistry, MistakesAreNamedAndChangeNothing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;
  };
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
    for (const auto& [k, v] : c.values) config.Set(k, v);
    SettingsRegistry r(config);
    Group g;
    Result<void> result = r.Register(g);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(g.video_driver.Get(), "");
    EXPECT_EQ(g.video_driver.Render(), "");
    EXPECT_FALSE(r.IsRegistered(g));
  }
}

struct TwoSettings : SettingOwner {
  TwoSettings() : SettingOwner("grp"), a(*this, "a", std::string("oldA"), "", 2), b(*this, "b", std::string(), "", 2) {}
  Setting<std::string> a;
  Setting<std::string> b;
};

TEST(SettingsRegistry, ARejectedValueLeavesTheOtherSettingsOfTheGroupAlone) {
  Configuration config;
  config.Set("grp.a", "newA");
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

struct Named : SettingOwner {
  Named(const char* group, const char* setting) : SettingOwner(group), s(*this, setting, std::string(), "", 2) {}
  Setting<std::string> s;
};

TEST(SettingsRegistry, AKeyBelongsToTheLongestGroupThatPrefixesIt) {
  for (const bool outer_first : {true, false}) {
    Configuration config;
    config.Set("ui.scale", "2");
    config.Set("ui.sdl.video_driver", "dummy");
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
  alignas(Group) unsigned char storage[sizeof(Group)];
  auto* first = new (storage) Group;
  ASSERT_TRUE(r.Register(*first).has_value());
  first->~Group();  // the mistake: destroyed while registered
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
  alignas(Other) unsigned char at[sizeof(Other) > sizeof(Group) ? sizeof(Other) : sizeof(Group)];
  auto* g = new (at) Group;
  ASSERT_TRUE(r2.Register(*g).has_value());
  g->~Group();
  auto* o = new (at) Other;
  Result<void> other = r2.Register(*o);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message,
            "settings group 'render' comes at the address of group 'ui.sdl', which is still registered: a group must "
            "be unregistered before it is destroyed");
  o->~Other();
}

TEST(SettingsRegistry, SecondGroupOfTheSameNameIsRefused) {
  SettingsRegistry r;
  Group a;
  Group b;
  ASSERT_TRUE(r.Register(a).has_value());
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
  c->Merge(overrides);
  EXPECT_EQ(c->Values().at("ui.sdl.video_driver"), "dummy") << "the command line wins";
  std::filesystem::remove(file);
}

TEST(Configuration, TheFileFormat) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> values;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFui.sdl.video_driver = dummy\n", {{"ui.sdl.video_driver", "dummy"}}},
      {"# a\r[ui.sdl]\rvideo_driver = dummy\rother = x", {{"ui.sdl.video_driver", "dummy"}, {"ui.sdl.other", "x"}}},
      {"ui.sdl.video_driver\t=\tdummy \r\n\r\nr.v=1\r\n", {{"ui.sdl.video_driver", "dummy"}, {"r.v", "1"}}},
      {"ui.sdl.video_driver = dummy # headless\nr.v = a#b\nr.w =\t# nothing\n",
       {{"ui.sdl.video_driver", "dummy"}, {"r.v", "a#b"}, {"r.w", ""}}},
      {"[ui]\nsdl.video_driver = été\n", {{"ui.sdl.video_driver", "été"}}},
      {"", {}},
      {"\xEF\xBB\xBF", {}},
  };
  for (const Case& c : cases) {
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
  };
  for (const Case& c : cases) {
    Result<Configuration> f = Configuration::FromText(c.text, "kiv.conf");
    ASSERT_FALSE(f.has_value()) << c.text;
    EXPECT_EQ(f.error().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(f.error().message, c.message);
  }
}

TEST(Configuration, SetTrimsLikeAFileAndRefusesWhatAFileRefuses) {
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
  const auto big = WriteFile(std::string(Configuration::kMostFileBytes + 1, '#'));
  struct Case {
    std::filesystem::path file;
    ErrorCode code;
    std::string why;
  };
  const Case cases[] = {
      {"/nonexistent/kiv.conf", ErrorCode::NotFound, "no such file"},
      {dir, ErrorCode::InvalidArgument, "it is a directory"},
      {"/dev/zero", ErrorCode::InvalidArgument, "it is larger than 1048576 bytes"},
      {big, ErrorCode::InvalidArgument, "it is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    Result<Configuration> f = Configuration::FromFile(c.file);
    ASSERT_FALSE(f.has_value()) << c.file;
    EXPECT_EQ(f.error().code, c.code) << c.file;
    EXPECT_EQ(f.error().message, "cannot read configuration file '" + c.file.string() + "': " + c.why);
  }
  std::filesystem::remove(big);
  std::string comments;
  while (comments.size() + 100 < Configuration::kMostFileBytes) comments += std::string(99, '#') + "\n";
  const auto ok = WriteFile(comments + "a.b = 1");
  Result<Configuration> at_limit = Configuration::FromFile(ok);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  EXPECT_EQ(at_limit->Values().at("a.b"), "1");
  std::filesystem::remove(ok);
}

}  // namespace
}  // namespace kiv::host
