#pragma once

// Kit's subscriber growth over windows of whole local days.

#include <optional>
#include <stop_token>
#include <string>

#include "core/storage/cache.h"

namespace morvi::kit {

// Kit's growth figures of a window of whole days.
struct Growth {
  double gained = 0;     // new subscribers
  double cancelled = 0;  // cancellations
  double net = 0;
  std::optional<double> subscribers;  // the count Kit reports with the window
};

// The growth of the local days from `first` to `last`, both included. A single day Kit refuses
// (422) is the difference of two wider windows, and "kit:oneday" remembers the refusal.
Growth growth(double first, double last, const std::string& key, Cache& cache, std::stop_token stop = {});

}  // namespace morvi::kit
