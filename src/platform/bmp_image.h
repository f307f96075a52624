#pragma once

#include <string>

#include "platform/image.h"

namespace morvi::platform::BmpImage {

// The picture as a BMP file: 24 bits a pixel, uncompressed. Made in one pass with no compression
// to compute, so even a 4K desktop picture is ready at once; every web engine reads it.
std::string encode(const Image& image);

}  // namespace morvi::platform::BmpImage
