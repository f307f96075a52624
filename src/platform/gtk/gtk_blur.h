#pragma once

typedef struct _cairo_surface cairo_surface_t;

namespace morvi::platform {

// A blurred copy of an image surface, by about `radius` pixels (a Gaussian's sigma), at a quarter
// of its size: draw it scaled back up. Three box passes each way over the small copy look like a
// Gaussian and cost little even for a 4K picture. The caller owns the result.
cairo_surface_t* blurPicture(cairo_surface_t* picture, double radius);

}  // namespace morvi::platform
