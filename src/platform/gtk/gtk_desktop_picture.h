#pragma once

#include <functional>
#include <string>

#include "platform/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace morvi::platform {

// The desktop picture as the desktop shows it, for painting under wallpaper windows (where no
// compositor makes them see-through) and for the blur behind their cards. Main thread only.
namespace DesktopPicture {

// Changes whenever the picture does; cheap enough to ask at every show or blur change.
std::string identity();
// The part of the picture under `area` (desktop coordinates), `width` by `height` pixels: the
// root window's pixmap, else the desktop's picture setting scaled to cover, else a plain dark fill.
// The caller owns the surface.
cairo_surface_t* render(const Rect& area, int width, int height);

// Calls `handler` whenever the picture may have changed: the desktop's picture setting changed, or
// a desktop program set another root pixmap. Compare identity() to know. Returns the id that
// stops it.
int watch(std::function<void()> handler);
void unwatch(int id);

}  // namespace DesktopPicture

}  // namespace morvi::platform
