#include "app/snapshot_comparison.h"

namespace morvi {

std::string comparisonText(const Snapshot& snapshot) {
  Snapshot stripped = snapshot;
  stripped.at = 0;
  for (auto& [key, result] : stripped.results) result.asOf = 0;
  for (auto& [id, status] : stripped.sources) {
    status.lastFetch.reset();
    status.nextFetch.reset();
  }
  return stripped.toJsonText();
}

}  // namespace morvi
