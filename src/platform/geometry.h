#pragma once

namespace morvi::platform {

// A rectangle in the desktop's logical pixels, origin at the top left of the whole desktop.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

}  // namespace morvi::platform
