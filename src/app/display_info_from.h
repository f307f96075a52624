#pragma once

#include "core/model/display.h"
#include "platform/screens.h"

namespace morvi {

// How a page sees one monitor: its key, name and size, and the bands along its edges that panels
// and docks cover (from the monitor's whole frame against its work area, never negative).
DisplayInfo displayInfoFrom(const platform::Screen& screen, bool isMain);

}  // namespace morvi
