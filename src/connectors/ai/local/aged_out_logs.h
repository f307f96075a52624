#pragma once

#include <optional>

#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"

namespace morvi::AgedOutLogs {

// Log files modified longer than UsageScanner::maxAge before a fetch are never read, so the cache
// may lack events of the days they hold. A file holds no event later than its modification time,
// so what the scans passed over comes down to one instant: the newest modification time of a file
// passed over for its age that no scan read as it is now. None: every such file is in the cache.
//
// A file once read and left as it is stays in the cache, also after it is renamed or moved (Codex
// moves the sessions it archives), which a later scan cannot tell from a file never read. So the
// first scan that reads every changed file records its instant in the cache's key-value table, and
// every later one keeps whichever leaves fewer days unread: the record or what it passed over.

// The instant after a scan that passed over files up to `found` (none: no file it passed over for
// its age was left unread); a scan that read every changed file records it.
std::optional<double> settle(Cache& cache, UsageTool tool, std::optional<double> found, bool complete);

}  // namespace morvi::AgedOutLogs
