// Clipboard text on a real X server: written and read back in the process, and read from
// outside with xclip while the process keeps pumping, as it must to answer.
#include <chrono>
#include <fstream>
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

// Another client owns the clipboard with bytes that are not UTF-8 (xclip serves them as they
// are): the host reads valid UTF-8, each malformed sequence one U+FFFD, the rest unchanged.
TEST_F(Clipboard, TextFromOutsideIsReadAsValidUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Row {
    std::string served;
    std::string read;
  };
  const Row rows[] = {
      {"a\xFF" "b", "a" + replacement + "b"},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},  // valid: unchanged
      {"\xE2\x9C" "x", replacement + "x"},                        // a truncated sequence is one
      {"\xC0\xAF", replacement + replacement},                   // an overlong '/': two
      {"\xED\xA0\x80" "z", replacement + replacement + replacement + "z"},  // a UTF-16 surrogate
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.read);
    std::string why;
    auto dir = test::TempDir::Create("kiv-clip", &why);
    ASSERT_TRUE(dir) << why;
    const std::string path = dir->path() + "/served";
    std::ofstream(path, std::ios::binary) << row.served;
    // xclip stays (in the foreground) to serve the selection until another client takes it.
    test::ProcessOptions options;
    options.argv = {"xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", path};
    options.set_env = {{"DISPLAY", server->display()}};
    auto owner = test::Process::Start(options, &why);
    ASSERT_TRUE(owner) << why;
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      test::RecordingSink sink(&driver);
      driver.PumpEvents(sink, 10);
      read = driver.GetClipboardText();
    } while (read != row.read && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(read, row.read);
    // Taken back: xclip loses the selection and ends once SDL's claim reached the server, so
    // the next row's xclip claims after it.
    driver.SetClipboardText("taken back");
    const auto claimed = std::chrono::steady_clock::now() + 5s;
    while (owner->Alive() && std::chrono::steady_clock::now() < claimed) {
      test::RecordingSink sink(&driver);
      driver.PumpEvents(sink, 10);
    }
    EXPECT_FALSE(owner->Alive()) << "xclip kept the selection";
  }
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
