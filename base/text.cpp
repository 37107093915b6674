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

}  // namespace kiv::string
