#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace morvi::platform {

// One monitor as the windowing system reports it.
struct Screen {
  int number = 0;                    // position in the system's list, from 0
  std::optional<std::string> uuid;   // a stable identity (a hash of the EDID) when the monitor has one
  std::string name;                  // the model, else the connector ("eDP-1")
  std::string connector;             // "eDP-1", "HDMI-1"; may be empty
  Rect frame;                        // the whole monitor
  Rect workArea;                     // without panels and docks
  bool builtin = false;              // a laptop panel (eDP, LVDS, DSI)

  bool operator==(const Screen&) const = default;
};

class Screens {
 public:
  virtual ~Screens() = default;

  // In the system's order; the first is the primary monitor.
  virtual std::vector<Screen> list() const = 0;
  // The frames alone, in the order of list(): all a mirror test needs, without the identities,
  // which cost the windowing system a round of questions per monitor.
  virtual std::vector<Rect> frames() const {
    std::vector<Rect> result;
    for (const Screen& screen : list()) result.push_back(screen.frame);
    return result;
  }
  // Called on the main thread after monitors were added, removed, moved or resized.
  virtual void onChanged(std::function<void()> handler) = 0;
};

}  // namespace morvi::platform
