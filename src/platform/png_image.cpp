#include "platform/png_image.h"

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// One row as its filter byte and then, per byte, the difference to the same channel of the pixel
// on its left.
void filterRow(const uint32_t* pixels, size_t width, std::vector<unsigned char>& row) {
  row[0] = kSubFilter;
  uint32_t left = 0;
  for (size_t x = 0; x < width; ++x) {
    const uint32_t pixel = pixels[x];
    row[1 + 3 * x] = static_cast<unsigned char>(((pixel >> 16) - (left >> 16)) & 0xff);
    row[2 + 3 * x] = static_cast<unsigned char>(((pixel >> 8) - (left >> 8)) & 0xff);
    row[3 + 3 * x] = static_cast<unsigned char>((pixel - left) & 0xff);
    left = pixel;
  }
}

// The rows deflated as they are filtered, so no copy of the whole picture is made: on this path
// memory touched for the first time costs more than the compression.
std::optional<std::string> deflatedRows(const Image& image, size_t width, size_t height) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return std::nullopt;
  std::vector<unsigned char> row(1 + width * 3);
  std::string packed;
  unsigned char buffer[64 * 1024];
  int status = Z_OK;
  for (size_t y = 0; y <= height && status == Z_OK; ++y) {
    const bool last = y == height;
    if (!last) filterRow(image.pixels.data() + y * width, width, row);
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      // Nothing left to do until the next row: not an error.
      if (status == Z_BUF_ERROR && !last) status = Z_OK;
      packed.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
    } while (status == Z_OK && stream.avail_out == 0);
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return packed;
}

}  // namespace

std::string encode(const Image& image) {
  const size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
  const size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
  if (width == 0 || height == 0 || image.pixels.size() < width * height) return {};

  const auto packed = deflatedRows(image, width, height);
  if (!packed) return {};

  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header += '\x08';  // bits a channel
  header += '\x02';  // red, green, blue
  header += '\0';    // deflate
  header += '\0';    // filtered row by row
  header += '\0';    // not interlaced

  std::string out;
  out.reserve(kSignature.size() + header.size() + packed->size() + 3 * 12);
  out += kSignature;
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", *packed);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace morvi::platform::PngImage
