// Text and path conversion.
//
// Malformed UTF-8 never throws and is never read past its end. On POSIX a path is bytes, so
// to_path and PathToUTF8 keep bytes as they are (a malformed name survives a round trip). Where
// text becomes UTF-16 (ToUTF16, and paths on Windows) each maximal malformed sequence becomes
// one U+FFFD, as Unicode recommends.
//
// The conversions that make a string or a path are inline: the caller's module allocates what
// it will release, so a module's allocation counters see both ends of every block.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/export.h"
#include "base/views.h"

namespace kiv::string {

// Decodes one code point at `text[pos]`, advancing `pos` past it; U+FFFD for a malformed
// sequence (which consumes its maximal malformed subpart).
KIVBASE_API char32_t DecodeUTF8(std::string_view text, std::size_t& pos);
KIVBASE_API bool IsValidUTF8(std::string_view text);

namespace detail {
inline constexpr char32_t kReplacement = 0xFFFD;

inline void AppendUTF16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

inline void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace detail

inline std::u16string ToUTF16(StringView utf8) {
  const std::string_view text = utf8.view();
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) detail::AppendUTF16(out, DecodeUTF8(text, pos));
  return out;
}

inline std::filesystem::path to_path(StringView utf8) {
#if defined(_WIN32)
  const std::u16string wide = ToUTF16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(utf8.str());
#endif
}

inline std::string PathToUTF8(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring& wide = path.native();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = detail::kReplacement;  // a lone surrogate has no UTF-8 form
    }
    detail::AppendUTF8(out, cp);
  }
  return out;
#else
  return path.native();
#endif
}

}  // namespace kiv::string
