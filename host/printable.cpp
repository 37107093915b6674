/*
 * Makes arbitrary bytes fit for a one-line message, and bounds the reading of C strings. Printable
 * walks the text, keeping visible characters and escaping the rest; SequenceLength vets a UTF-8
 * sequence before Decode may take it apart. PrintablePath escapes one character at a time through
 * Printable, then drops whole characters from the middle. BoundedText stands apart and copies
 * nothing.
 */
#include "host/printable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace kiv::host {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  // Bounds for the second byte, narrowed for four lead bytes: E0 and F0 to refuse overlong forms,
  // ED to refuse surrogates, F4 to stop at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  // Must precede the reads below, which would run past a sequence cut short.
  if (i + n > text.size()) return 0;
  if (b(i + 1) < low || b(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

char32_t Decode(std::string_view sequence) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[k])); };
  if (sequence.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (sequence.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

}  // namespace

// C1 controls, the byte order mark, zero-width characters, line separators and direction controls:
// shown raw, they would vanish, break the line or reorder it.
bool IsInvisible(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xFEFF || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069);
}

std::string Printable(std::string_view text, std::size_t most) {
  std::string out;
  std::size_t i = 0;
  // The limit is tested between characters, so the last one may overshoot it.
  while (i < text.size() && out.size() < most) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n' || c == '\t' || c == '\r' || c == 0) {
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\0";
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? SequenceLength(text, i) : 0; n != 0) {
      const char32_t cp = Decode(text.substr(i, n));
      if (IsInvisible(cp)) {
        out += fmt::format("\\u{{{:04X}}}", static_cast<uint32_t>(cp));
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
    } else {
      // Controls and malformed bytes advance by one, so a valid sequence right after a bad byte is
      // still recognised.
      out += fmt::format("\\x{:02X}", c);
      ++i;
    }
  }
  // The count is the size of the whole input, not of what was left out.
  if (i < text.size()) out += fmt::format("... ({} bytes)", text.size());
  return out;
}

std::string PrintablePath(std::string_view path, std::size_t most) {
  // The path as escaped characters, so that a cut never falls inside an escape or a sequence.
  std::vector<std::string> units;
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A malformed byte forms a unit of its own.
    const std::size_t n = c >= 0x80 ? std::max<std::size_t>(SequenceLength(path, i), 1) : 1;
    units.push_back(Printable(path.substr(i, n), 16));
    length += units.back().size();
    i += n;
  }
  constexpr std::string_view kGap = "...";
  std::string out;
  if (length <= most) {
    for (const std::string& u : units) out += u;
    return out;
  }
  // Two thirds of the room for the end (the file name), the rest for the start.
  const std::size_t room = most > kGap.size() + 8 ? most - kGap.size() : 8;
  std::size_t tail = units.size(), tail_bytes = 0;
  while (tail > 0 && tail_bytes + units[tail - 1].size() <= room * 2 / 3) tail_bytes += units[--tail].size();
  std::size_t head = 0, head_bytes = 0;
  while (head < tail && head_bytes + units[head].size() <= room - tail_bytes) head_bytes += units[head++].size();
  for (std::size_t i = 0; i < head; ++i) out += units[i];
  out += kGap;
  for (std::size_t i = tail; i < units.size(); ++i) out += units[i];
  return out;
}

std::optional<std::string_view> BoundedText(const char* p, std::size_t most) {
  if (p == nullptr) return std::nullopt;
  // Looking one byte past the limit tells a string of exactly `most` bytes, accepted, from a
  // longer one.
  const std::size_t n = strnlen(p, most + 1);
  if (n > most) return std::nullopt;
  return std::string_view(p, n);
}

}  // namespace kiv::host
