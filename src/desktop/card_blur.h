#pragma once

#include <vector>

#include "core/support/json_codec.h"
#include "platform/windows.h"

namespace morvi::CardBlur {

// The cards a wallpaper page reported ({"x", "y", "w", "h", "r"} in the page's coordinates, which
// are the window's: the page fills it from the top left). Entries that are not objects, lack a
// number, or whose size is not strictly between 0 and 20,000 are left out one by one; "r" is 0
// when missing and never more than half the shorter side. Anything but an array gives none.
std::vector<platform::CardRect> cards(const Json& rects);

}  // namespace morvi::CardBlur
