#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/json_codec.h"

namespace morvi {

// One usage-limit window of an AI tool or service: how much of it is used and when it resets.
struct LimitWindow {
  std::string name;
  std::optional<double> usedPercent;  // percentage points, 0 to 100
  std::optional<double> resetsAt;     // seconds since 1970
  std::optional<int64_t> windowMinutes;
  std::optional<double> tokens;
  std::optional<double> cost;  // US dollars

  OrderedJson toJson() const;
  // Throws DecodeError; "windowMinutes" must be a whole number.
  static LimitWindow fromJson(const Json& json);

  bool operator==(const LimitWindow&) const = default;
};

}  // namespace morvi
