// Clipboard text on a real X server: written and read back in the process, and read from
// outside with xclip while the process keeps pumping, as it must to answer.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;
using namespace std::chrono_literals;

struct Clipboard : ::testing::Test {
  void SetUp() override {
    std::string why;
    server = test::XServer::Start({}, &why);
    ASSERT_NE(server, nullptr) << why;
    env = std::make_unique<test::ScopedDisplayEnv>(server->display());
    ASSERT_TRUE(driver.Initialize(host).has_value());
    ASSERT_TRUE(driver.HasDisplay());
  }
  // What another client reads, while the host's pump serves it.
  std::optional<std::string> ReadFromOutside() {
    test::RecordingSink sink(&driver);
    return test::ClipboardRead(server->display(), test::kToolTimeout, [&] { driver.PumpEvents(sink, 0); });
  }
  std::unique_ptr<test::XServer> server;
  std::unique_ptr<test::ScopedDisplayEnv> env;
  test::TestHost host;
  SDL3UIDriver driver;
};

TEST_F(Clipboard, WrittenTextIsReadBackHereAndFromOutside) {
  const std::string text =
      "kiv clipboard: gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80";
  driver.SetClipboardText(text);
  EXPECT_EQ(driver.GetClipboardText(), text);
  EXPECT_EQ(ReadFromOutside(), text);

  driver.SetClipboardText("second");
  EXPECT_EQ(driver.GetClipboardText(), "second");
  EXPECT_EQ(ReadFromOutside(), "second");
}

TEST_F(Clipboard, AViewPlacesExactlyItsCharactersAndANulCutsTheText) {
  const char buffer[] = "0123456789";
  struct Row {
    StringView view;
    std::string expected;
  };
  const Row rows[] = {
      {StringView(buffer + 2, 3), "234"},
      {StringView(buffer, 10), "0123456789"},
      {StringView("ab\0cd", 5), "ab"},
      {StringView("\0xyz", 4), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    driver.SetClipboardText("something else");
    driver.SetClipboardText(row.view);
    EXPECT_EQ(driver.GetClipboardText(), row.expected);
    if (!row.expected.empty()) {
      EXPECT_EQ(ReadFromOutside(), row.expected);
    }
  }
}

TEST_F(Clipboard, EmptyGivesTheEmptyStringAndFreesSdlsText) {
  std::vector<void*> freed;
  char* handed_out = nullptr;
  auto get = seam::Override<decltype(SDL_GetClipboardText)>("SDL_GetClipboardText", [&] {
    handed_out = __real_SDL_GetClipboardText();
    return handed_out;
  });
  auto free = seam::Override<decltype(SDL_free)>("SDL_free", [&](void* p) {
    freed.push_back(p);
    __real_SDL_free(p);
  });
  EXPECT_EQ(driver.GetClipboardText(), "") << "nobody owns the clipboard on a fresh server";
  ASSERT_NE(handed_out, nullptr) << "SDL gives an empty string of its own";
  EXPECT_EQ(freed, std::vector<void*>{handed_out});
}

TEST(ClipboardWithoutVideo, ReadsEmptyAndWritesSilently) {
  test::LogCapture log;
  test::TestHost host;
  SDL3UIDriver driver;
  ASSERT_TRUE(driver.Initialize(host).has_value());
  ASSERT_FALSE(driver.State().VideoInitialized());
  log.Clear();
  driver.SetClipboardText("nowhere to go");
  EXPECT_EQ(driver.GetClipboardText(), "");
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace kiv::ui::sdl3
