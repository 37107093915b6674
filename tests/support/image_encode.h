// Pixels written as image files, with no image library: binary PPM, and PNG with stored
// (uncompressed) deflate blocks that any viewer reads.
#pragma once

#include <string>
#include <vector>

namespace kiv::test {

struct RgbImage {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // row-major, 3 bytes a pixel
};

std::string EncodePpm(const RgbImage& image);
std::string EncodePng(const RgbImage& image);

}  // namespace kiv::test
