#pragma once

#include <cstdint>
#include <unordered_map>

namespace morvi {

// Where each stored event of a tool sits (see usage_table.h), by a hash of its id, so storing an
// event needs no look in the table. Valid while the tool's chunks are as they were when it was
// last brought up to date: their number and their events' count are checked before each use, so a
// commit that failed, or another connection's, makes it read again.
struct UsageIds {
  struct Place {
    int64_t chunk = 0;
    uint32_t index = 0;
  };
  std::unordered_multimap<uint64_t, Place> places;
  int64_t lastChunk = -1;  // none yet
  int64_t count = 0;
  bool current = false;
};

}  // namespace morvi
