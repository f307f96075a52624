#include "core/model/palette.h"

#include <cstddef>

namespace morvi::Palette {

std::string color(int64_t index) {
  // Remainder before any negation: INT64_MIN % 12 is defined, -INT64_MIN is not.
  auto remainder = index % static_cast<int64_t>(projects.size());
  if (remainder < 0) remainder += static_cast<int64_t>(projects.size());
  return std::string(projects[static_cast<size_t>(remainder)]);
}

}  // namespace morvi::Palette
