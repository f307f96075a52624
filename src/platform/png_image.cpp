#include "platform/png_image.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace morvi::platform::PngImage {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
constexpr char kSubFilter = 1;

void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void chunk(std::string& out, std::string_view type, std::string_view body) {
  put32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out += type;
  out += body;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put32(out, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(out.size() - start))));
}

// Each row as its filter byte and then, per byte, the difference to the same channel of the pixel
// on its left.
std::string filteredRows(const Image& image, size_t width, size_t height) {
  const size_t rowBytes = 1 + width * 3;
  std::string rows(rowBytes * height, '\0');
  for (size_t y = 0; y < height; ++y) {
    char* row = rows.data() + y * rowBytes;
    row[0] = kSubFilter;
    uint32_t left = 0;
    for (size_t x = 0; x < width; ++x) {
      const uint32_t pixel = image.pixels[y * width + x];
      for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel;
        row[1 + 3 * x + channel] = static_cast<char>(((pixel >> shift) - (left >> shift)) & 0xff);
      }
      left = pixel;
    }
  }
  return rows;
}

}  // namespace

std::string encode(const Image& image) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  if (width == 0 || height == 0 || image.pixels.size() < width * height) return {};

  const std::string rows = filteredRows(image, width, height);
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  packed.resize(packedSize);

  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header += '\x08';  // bits a channel
  header += '\x02';  // red, green, blue
  header += '\0';    // deflate
  header += '\0';    // filtered row by row
  header += '\0';    // not interlaced

  std::string out;
  out.reserve(kSignature.size() + header.size() + packed.size() + 3 * 12);
  out += kSignature;
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace morvi::platform::PngImage
