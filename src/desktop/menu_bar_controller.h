#pragma once

#include <optional>
#include <string>

#include "core/model/metric_unit.h"
#include "core/model/snapshot.h"
#include "platform/platform.h"

namespace morvi {

class AppModel;

// The status item with its menu and the headline figure. Main thread only.
class MenuBarController {
 public:
  MenuBarController(platform::Platform& platform, AppModel& app);

  // Redraws the item's icon and label and rebuilds its menu from the current state.
  void refresh();
  // Takes the headline figure from a new snapshot, then refreshes.
  void updateHeadline(const Snapshot& snapshot);
  // The figure's text; empty when the value is not finite or the currency is not a 3-letter code.
  static std::string format(double value, MetricUnit unit, const std::optional<std::string>& currency);

 private:
  platform::Platform& platform_;
  AppModel& app_;
  std::string headline_;
};

}  // namespace morvi
