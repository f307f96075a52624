#pragma once

#include <cstdint>
#include <vector>

namespace morvi::platform {

// An opaque picture: `width` times `height` pixels, row by row from the top, each 0xRRGGBB (the
// top byte unused).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

}  // namespace morvi::platform
