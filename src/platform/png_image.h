#pragma once

#include <string>

#include "platform/image.h"

namespace morvi::platform::PngImage {

// The picture as a PNG file: 8-bit RGB, each row filtered by its left neighbour ("Sub") and
// compressed at zlib's fastest level. A page fetches a desktop picture through WebKit's scheme
// stream, which carries it in 8 KiB pieces at about 0.4 ms each: every byte saved is time saved,
// while a flat picture shrinks to a few kilobytes and a smooth one to a fraction of its size.
std::string encode(const Image& image);

}  // namespace morvi::platform::PngImage
