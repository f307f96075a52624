#include "app/display_info_from.h"

#include <algorithm>

#include "desktop/display_key.h"

namespace morvi {

DisplayInfo displayInfoFrom(const platform::Screen& screen, bool isMain) {
  const platform::Rect& frame = screen.frame;
  // A monitor whose work area is unknown has nothing covering it.
  const platform::Rect& work =
      screen.workArea.width > 0 && screen.workArea.height > 0 ? screen.workArea : frame;
  DisplayInfo info;
  info.key = displayKey(screen);
  info.name = screen.name;
  info.width = frame.width;
  info.height = frame.height;
  info.safeTop = std::max(0.0, work.y - frame.y);
  info.safeBottom = std::max(0.0, (frame.y + frame.height) - (work.y + work.height));
  info.safeLeft = std::max(0.0, work.x - frame.x);
  info.safeRight = std::max(0.0, (frame.x + frame.width) - (work.x + work.width));
  info.isMain = isMain;
  info.builtin = screen.builtin;
  return info;
}

}  // namespace morvi
