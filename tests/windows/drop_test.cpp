// A file dropped on the Wine window from an X drag source reaches the host as a wide path
// that holds the same characters.
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"
#include "tests/windows/linux_agent.h"
#include "tests/windows/wine_window.h"

namespace kiv::ui::sdl3 {
namespace {

// A file: URI of a Linux path, with every byte outside the unreserved set escaped.
std::string FileUri(const std::string& unix_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : unix_path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(ch);
    } else {
      uri += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return uri;
}

TEST(WindowsDrop, DroppedFileArrivesAsAWidePathWithTheSameCharacters) {
  test::wine::OpenWineWindow opened("kiv drop");
  ASSERT_TRUE(opened.Ready()) << opened.Why();

  const std::wstring name = L"Grüße-ファイル-😀.txt";
  const std::string unix_name = "Grüße-ファイル-😀.txt";
  const std::string unix_path = test::wine::AgentDir() + "/" + unix_name;
  const std::filesystem::path file = test::wine::WindowsPath(unix_path);
  std::ofstream(file) << "dropped\n";
  ASSERT_TRUE(std::filesystem::exists(file));

  test::RecordingSink sink;
  const auto dropped =
      opened.Run({"xclient", "xdnd-drop", std::to_string(opened.XWindow()), "10000", FileUri(unix_path)}, sink);
  ASSERT_TRUE(dropped && dropped->exit_code == 0) << (dropped ? dropped->output : "the agent did not answer");

  ASSERT_TRUE(opened.PumpUntil(sink, [&] { return sink.CountEvents(UIEventKind::FileDropped) > 0; }));
  const test::RecordedEvent* drop = nullptr;
  for (const test::RecordedEvent& e : sink.events) {
    if (e.kind == UIEventKind::FileDropped) drop = &e;
  }
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->is_drop);
  const std::wstring& wide = drop->path.native();
  EXPECT_EQ(drop->path.filename().native(), name);
  EXPECT_TRUE(std::filesystem::equivalent(drop->path, file));
  EXPECT_NE(wide.find(L"ファイル"), std::wstring::npos);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kiv::ui::sdl3
