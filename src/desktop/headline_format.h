#pragma once

#include <optional>
#include <string>

#include "core/model/metric_unit.h"

namespace morvi::HeadlineFormat {

// The short text of a figure in the status item, by its unit: currency and plain counts in the
// locale's style, thousands and millions as "12.3K" and "1.2M", percentages, positions and
// durations in fixed forms. `localeTag` is a BCP 47 tag ("en-US"); empty means the process's
// locale. A currency that is absent falls back to the locale's own, then "USD".
//
// Empty when there is nothing sound to show: a value that is not finite, a currency code that is
// not three letters, or a duration beyond the 64-bit range of seconds.
std::string format(double value, MetricUnit unit, const std::optional<std::string>& currency,
                   const std::string& localeTag);

}  // namespace morvi::HeadlineFormat
