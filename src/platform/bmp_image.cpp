#include "platform/bmp_image.h"

#include <cstdint>

namespace morvi::platform::BmpImage {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

void put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

std::string encode(const Image& image) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  const bool whole = image.pixels.size() >= width * height;
  // Rows of three bytes a pixel, each padded to four bytes.
  const size_t stride = (width * 3 + 3) & ~size_t{3};
  const size_t pixelBytes = whole ? stride * height : 0;
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize;

  std::string out;
  out.reserve(offset + pixelBytes);
  out += "BM";
  put32(out, static_cast<uint32_t>(offset + pixelBytes));
  put32(out, 0);
  put32(out, offset);
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<uint32_t>(whole ? width : 0));
  put32(out, static_cast<uint32_t>(whole ? height : 0));
  put16(out, 1);   // planes
  put16(out, 24);  // bits a pixel
  put32(out, 0);   // no compression
  put32(out, static_cast<uint32_t>(pixelBytes));
  put32(out, 2835);  // 72 pixels an inch, both ways
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  if (!whole) return out;

  // The rows go from the bottom up, each pixel blue, green, red.
  const size_t start = out.size();
  out.resize(start + pixelBytes, '\0');
  for (size_t y = 0; y < height; ++y) {
    const uint32_t* source = image.pixels.data() + (height - 1 - y) * width;
    char* row = out.data() + start + y * stride;
    for (size_t x = 0; x < width; ++x) {
      const uint32_t pixel = source[x];
      row[3 * x] = static_cast<char>(pixel & 0xff);
      row[3 * x + 1] = static_cast<char>((pixel >> 8) & 0xff);
      row[3 * x + 2] = static_cast<char>((pixel >> 16) & 0xff);
    }
  }
  return out;
}

}  // namespace morvi::platform::BmpImage
