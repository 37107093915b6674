// Text from outside made safe for one line of a terminal, and paths shortened for messages.
#include <gtest/gtest.h>

// GCC 12 with the sanitizers takes std::regex's std::function members for maybe uninitialised:
// a false positive inside libstdc++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>

#include "base/text.h"
#include "host/printable.h"

namespace kiv::host {
namespace {

TEST(Printable, EscapesWhatWouldActOnTheTerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain été ✓", "plain été ✓"},
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {std::string("a\0b\n\t\r", 6), "a\\0b\\n\\t\\r"},
      {"\xC2\x9B"
       "31m",
       "\\u{009B}31m"},  // C1 CSI
      {"\xE2\x80\xAE"
       "abc",
       "\\u{202E}abc"},            // right-to-left override
      {"\xFF\xC3", "\\xFF\\xC3"},  // not UTF-8
      {std::string(100, 'x'), std::string(80, 'x') + "... (100 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

TEST(PrintablePath, ShortensInTheMiddleAndNeverInsideACharacter) {
  EXPECT_EQ(PrintablePath("/short/lib.so"), "/short/lib.so");
  EXPECT_EQ(PrintablePath("/a\x1B[2J/lib.so"), "/a\\x1B[2J/lib.so");
  const std::string name = "/libkivui-sdl3.so";
  struct Case {
    std::string piece;  // repeated to make a long folder
    std::string unit;   // how one piece is shown, as a regular expression
  };
  const Case cases[] = {
      {"d", "d"},          {"é", "é"},          {"日本", "(日|本)"},
      {"\x1B", "\\\\x1B"}, {"\xFF", "\\\\xFF"}, {"\xE2\x80\xAE", "\\\\u\\{202E\\}"},
  };
  for (const Case& c : cases) {
    std::string folder;
    while (folder.size() < 600) folder += c.piece;
    const std::string shown = PrintablePath("/" + folder + name, 120);
    EXPECT_LE(shown.size(), 120u) << shown;
    EXPECT_TRUE(string::IsValidUTF8(shown)) << shown;
    EXPECT_TRUE(std::regex_match(shown, std::regex("/(" + c.unit + ")+\\.\\.\\.(" + c.unit + ")*/libkivui-sdl3\\.so")))
        << shown;
  }
}

}  // namespace
}  // namespace kiv::host
