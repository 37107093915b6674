#include "base/text.h"

namespace kiv::string {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The valid range of the second byte after each lead byte (Unicode table 3-7); the remaining
// continuation bytes are 0x80..0xBF.
struct LeadInfo {
  int length;
  unsigned char second_lo;
  unsigned char second_hi;
};

constexpr LeadInfo Lead(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c >= 0xE1 && c <= 0xEC) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xEE && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void AppendUTF16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

char32_t DecodeUTF8(std::string_view text, std::size_t& pos) {
  const auto c0 = static_cast<unsigned char>(text[pos]);
  const LeadInfo lead = Lead(c0);
  if (lead.length == 1) {
    ++pos;
    return c0;
  }
  if (lead.length == 0) {
    ++pos;
    return kReplacement;
  }
  char32_t cp = c0 & (0xFF >> (lead.length + 1));
  std::size_t i = pos + 1;
  for (int k = 1; k < lead.length; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacement;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const bool ok = k == 1 ? (c >= lead.second_lo && c <= lead.second_hi) : IsContinuation(c);
    if (!ok) {
      pos = i;  // the maximal malformed subpart ends before this byte
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  pos = i;
  return cp;
}

bool IsValidUTF8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (DecodeUTF8(text, pos) == kReplacement) {
      // U+FFFD itself is valid: it is encoded as EF BF BD.
      if (text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::u16string ToUTF16(StringView utf8) {
  const std::string_view text = utf8.view();
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) AppendUTF16(out, DecodeUTF8(text, pos));
  return out;
}

std::filesystem::path to_path(StringView utf8) {
#if defined(_WIN32)
  const std::u16string wide = ToUTF16(utf8);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(utf8.str());
#endif
}

std::string PathToUTF8(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring& wide = path.native();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate has no UTF-8 form
    }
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
  return out;
#else
  return path.native();
#endif
}

}  // namespace kiv::string
