// UTF-8 decoding and the path and UTF-16 conversions.
#include <gtest/gtest.h>

#include "base/text.h"

namespace kiv::string {
namespace {

struct Utf16Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(Text, ToUTF16) {
  const Utf16Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      // Each maximal malformed subpart becomes one U+FFFD.
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},  // truncated at the end: never read past it
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate is not a scalar value
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Utf16Case& c : cases) EXPECT_EQ(ToUTF16(c.utf8), c.utf16) << c.utf8;
}

TEST(Text, ValidUTF8) {
  EXPECT_TRUE(IsValidUTF8(""));
  EXPECT_TRUE(IsValidUTF8("plain \xC3\xA9 \xEF\xBF\xBD"));
  EXPECT_FALSE(IsValidUTF8("\x80"));
  EXPECT_FALSE(IsValidUTF8("\xF0\x9F\x98"));
}

TEST(Text, ViewIsReadOnlyToItsLength) {
  const char buffer[] = "\xC3\xA9XYZ";
  EXPECT_EQ(ToUTF16(StringView(buffer, 1)), u"\uFFFD") << "stops at the view's end, mid-sequence";
}

TEST(Text, PathsKeepTheirCharacters) {
  const std::string name = "/tmp/d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const std::filesystem::path p = to_path(name);
  EXPECT_EQ(PathToUTF8(p), name);
  EXPECT_EQ(p.filename().string(), "\xE6\x97\xA5\xE6\x9C\xAC.txt");
#if !defined(_WIN32)
  // On POSIX a path is bytes: a malformed name survives the round trip unchanged.
  const std::string odd = "/tmp/\xFF\xFE";
  EXPECT_EQ(PathToUTF8(to_path(odd)), odd);
#endif
  EXPECT_TRUE(to_path("").empty());
}

}  // namespace
}  // namespace kiv::string
