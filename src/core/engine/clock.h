#pragma once

#include <chrono>
#include <functional>

namespace morvi {

// Seconds since 1970 with fractions. The engine reads time only through one of these, so tests
// can drive it; each decision reads it once.
using Clock = std::function<double()>;

inline Clock systemClock() {
  return [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
}

}  // namespace morvi
