// Log categories, masks, the KIV_LOG variable and the sink.
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/log.h"
#include "tests/support/driver_fixture.h"

namespace kiv::log {
namespace {

// Checks which log lines get through a category's mask, where that mask comes from, and what text,
// category and level arrive at the capture. Counted is an argument whose formatter bumps the
// counter it points to, so a test can tell a line that was skipped before formatting from one that
// was formatted and then dropped.
struct Counted {
  int* formats;
};

}  // namespace
}  // namespace kiv::log

template <>
struct fmt::formatter<kiv::log::Counted> : fmt::formatter<int> {
  auto format(const kiv::log::Counted& c, format_context& ctx) const {
    // The count goes up before it is printed, so the first formatted line reads "warn 1", not
    // "warn 0".
    ++*c.formats;
    return fmt::formatter<int>::format(*c.formats, ctx);
  }
};

namespace kiv::log {
namespace {

TEST(Log, LinesAreFormattedOnlyWhenTheLevelIsEnabled) {
  test::LogCapture capture;
  static LogCategory cat{"t1", "test", MaskFrom(Level::Warning)};
  int formats = 0;
  Write(cat, Level::Info, "info {}", Counted{&formats});
  EXPECT_EQ(formats, 0) << "a disabled line is never formatted";
  Write(cat, Level::Warning, "warn {}", Counted{&formats});
  EXPECT_EQ(formats, 1);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].text, "warn 1");
  EXPECT_EQ(capture.Lines()[0].category, "t1");
  EXPECT_EQ(capture.Lines()[0].level, Level::Warning);
}

TEST(Log, EnvironmentSetsMasksPerCategory) {
  // Set before the statics below are first reached, since they are constructed at that point. The
  // bare "warning" covers t2, which has no entry of its own; t3 and t4 take theirs, whatever mask
  // the constructor was given.
  setenv("KIV_LOG", "warning,t3=info,t4=off", 1);
  static LogCategory a{"t2", "", 0xFFFF};
  static LogCategory b{"t3", "", 0};
  static LogCategory c{"t4", "", 0xFFFF};
  EXPECT_FALSE(a.IsEnabled(Level::Info));
  EXPECT_TRUE(a.IsEnabled(Level::Warning));
  EXPECT_TRUE(b.IsEnabled(Level::Info));
  EXPECT_FALSE(b.IsEnabled(Level::Debug));
  EXPECT_FALSE(c.IsEnabled(Level::Fatal));
  unsetenv("KIV_LOG");
}

TEST(Log, UiStyleCategoryWritesInfoAndWarningByDefault) {
  test::LogCapture capture;
  static LogCategory ui{"ui-like", "", 0xFFFF};
  Write(ui, Level::Info, "SDL video driver: {}", "dummy");
  Write(ui, Level::Warning, "{} but only {} display(s)", 4, 3);
  EXPECT_EQ(capture.Texts(Level::Info), std::vector<std::string>{"SDL video driver: dummy"});
  EXPECT_EQ(capture.Texts(Level::Warning), std::vector<std::string>{"4 but only 3 display(s)"});
  SetLevelMask(ui, 0);
  Write(ui, Level::Warning, "silent");
  // Still the two lines from above: with a mask of 0 even a warning adds nothing.
  EXPECT_EQ(capture.Lines().size(), 2u);
}

}  // namespace
}  // namespace kiv::log
