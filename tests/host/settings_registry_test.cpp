// The host's settings registry and configuration: what a user types reaches the setting, and
// every mistake is named.
#include <fstream>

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
    const char* assignment;
    ErrorCode code;
    const char* message;
  };
  const Case cases[] = {
      {"ui.sdl.vidoe_driver=x11", ErrorCode::InvalidArgument, "unknown setting 'ui.sdl.vidoe_driver'"},
      {"ui.sdl.video_driver=\xFF", ErrorCode::InvalidArgument,
       "invalid value '\xFF' for setting 'ui.sdl.video_driver'"},
  };
  for (const Case& c : cases) {
    Configuration config;
    ASSERT_TRUE(config.Set(c.assignment).has_value());
    SettingsRegistry r(config);
    Group g;
    Result<void> result = r.Register(g);
    ASSERT_FALSE(result.has_value()) << c.assignment;
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(g.video_driver.Get(), "");
    EXPECT_FALSE(r.IsRegistered(g));
  }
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

TEST(Configuration, BadInputIsAClearError) {
  Configuration c;
  for (const char* bad : {"novalue", "=x", "nodot=1"}) {
    Result<void> r = c.Set(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message, std::string("expected group.key=value, found '") + bad + "'");
  }
  const auto file = WriteFile("ui.sdl.video_driver x11\n");
  Result<Configuration> f = Configuration::FromFile(file);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message, file.string() + ":1: expected 'key = value', found 'ui.sdl.video_driver x11'");
  std::filesystem::remove(file);
  Result<Configuration> missing = Configuration::FromFile("/nonexistent/kiv.conf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

}  // namespace
}  // namespace kiv::host
