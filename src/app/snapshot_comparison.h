#pragma once

#include <string>

#include "core/model/snapshot.h"

namespace morvi {

// The snapshot's text with every time stamp that merely ages taken out: each result's "asOf" and
// the snapshot's "at" set to 0, each source status without "lastFetch" and "nextFetch". Two
// snapshots with equal texts differ at most in those stamps, which the pages need not hear about.
std::string comparisonText(const Snapshot& snapshot);

}  // namespace morvi
