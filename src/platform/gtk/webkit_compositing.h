#pragma once

#include <filesystem>
#include <functional>

namespace morvi::platform::WebKitCompositing {

// One environment variable's value; null when it is not set.
using Variable = std::function<const char*(const char* name)>;

// Whether WebKit draws its pages through GL compositing:
// - off when WEBKIT_DISABLE_COMPOSITING_MODE is set to anything but "0" (WebKit reads it so, and
//   then composites nothing whatever we ask);
// - else as MORVI_WEBKIT_COMPOSITING says when it is "1" (on) or "0" (off);
// - else off where GL could only run in software: no render node ("renderD*") in `deviceFolder`,
//   or LIBGL_ALWAYS_SOFTWARE set true. WebKit would composite through llvmpipe there, which
//   delays the first figures by seconds and keeps a core busy while nothing changes.
bool decide(const Variable& variable, const std::filesystem::path& deviceFolder);

// decide() for this process and /dev/dri, made at the first call and kept: call it before WebKit
// starts, and never change the answer afterwards (views made earlier would disagree).
bool enabled();

}  // namespace morvi::platform::WebKitCompositing
