#include "platform/gtk/gtk_blur.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvi::platform {

namespace {

constexpr int kReduction = 4;
constexpr double kMaxRadius = 200;

// One box pass over `count` pixels `stride` bytes apart, four channels each, clamped at the ends.
void boxLine(uint8_t* line, int count, int stride, int radius, std::vector<uint8_t>& scratch) {
  scratch.assign(line, line + static_cast<size_t>(count - 1) * stride + 4);
  const int window = 2 * radius + 1;
  const auto at = [&](int index, int channel) {
    return scratch[static_cast<size_t>(std::clamp(index, 0, count - 1)) * stride + channel];
  };
  for (int channel = 0; channel < 4; ++channel) {
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i, channel);
    for (int i = 0; i < count; ++i) {
      line[static_cast<size_t>(i) * stride + channel] = static_cast<uint8_t>(sum / window);
      sum += at(i + radius + 1, channel) - at(i - radius, channel);
    }
  }
}

void boxBlur(cairo_surface_t* surface, int radius) {
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint8_t> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y)
      boxLine(data + static_cast<size_t>(y) * stride, width, 4, radius, scratch);
    for (int x = 0; x < width; ++x)
      boxLine(data + static_cast<size_t>(x) * 4, height, stride, radius, scratch);
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

cairo_surface_t* blurPicture(cairo_surface_t* picture, double radius) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int smallWidth = std::max(1, width / kReduction);
  const int smallHeight = std::max(1, height / kReduction);

  cairo_surface_t* blurred = cairo_image_surface_create(CAIRO_FORMAT_RGB24, smallWidth, smallHeight);
  cairo_t* cr = cairo_create(blurred);
  cairo_scale(cr, static_cast<double>(smallWidth) / width, static_cast<double>(smallHeight) / height);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);

  // Three box passes of radius r spread about as far as a Gaussian of sigma r.
  const double sigma = std::clamp(std::isfinite(radius) ? radius : 0.0, 1.0, kMaxRadius) * smallWidth / width;
  boxBlur(blurred, std::max(1, static_cast<int>(std::lround(sigma))));
  return blurred;
}

}  // namespace morvi::platform
