/*
 * Turns an RgbImage into the bytes of an image file, returned as a string. PPM is a text header
 * followed by the pixels as they are. For PNG, the rows gain a filter byte each, are wrapped in a
 * zlib stream, and go out through Chunk, which frames them with a length and a checksum. Both
 * encoders expect rgb to hold w * h * 3 bytes.
 */
#include "image_encode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kiv::test {

std::string EncodePpm(const RgbImage& p) {
  std::string s = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
  s.append(reinterpret_cast<const char*>(p.rgb.data()), p.rgb.size());
  return s;
}

namespace {

// Passing an earlier result as crc continues it over more data, since the inversion on entry
// undoes the one on return.
uint32_t Crc32(const unsigned char* data, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& body) {
  // The length counts the body alone, but the CRC covers the type too: an empty IEND has length 0
  // and a CRC over 4 bytes.
  Be32(png, static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  png += typed;
  Be32(png, Crc32(reinterpret_cast<const unsigned char*>(typed.data()), typed.size()));
}

}  // namespace

// PNG with uncompressed ("stored") deflate blocks: larger than it could be, but it needs no
// image library and any viewer reads it.
std::string EncodePng(const RgbImage& p) {
  std::string raw;
  const size_t row = static_cast<size_t>(p.w) * 3;
  raw.reserve((row + 1) * static_cast<size_t>(p.h));
  for (int y = 0; y < p.h; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(p.rgb.data()) + row * static_cast<size_t>(y), row);
  }
  std::string z = "\x78\x01";
  // Adler-32 runs over the raw rows, not the block headers; reducing at each step keeps both sums
  // within 16 bits.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
  // second marked last. Testing off == 0 gives empty input its one final block.
  for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
    size_t len = std::min<size_t>(65535, raw.size() - off);
    bool last = off + len >= raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    // The length's complement follows it, low byte first: 4465 (0x1171) is written 71 11 8E EE.
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z.append(raw, off, len);
    if (last) break;
  }
  Be32(z, (b << 16) | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(ihdr, static_cast<uint32_t>(p.w));
  Be32(ihdr, static_cast<uint32_t>(p.h));
  // The explicit 5 keeps the zero bytes, where a plain literal would end after two.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace kiv::test
