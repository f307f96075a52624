#pragma once

#include <optional>

#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"

namespace morvi::AgedOutLogs {

// Log files modified longer than UsageScanner::maxAge before a fetch are never read, so the cache
// may lack events of the days they hold. A file holds no event later than its modification time,
// so what the scans left unread comes down to one instant: the newest modification time of a file
// passed over for its age that no scan read as it is now. None: every such file is in the cache.
//
// A scan cannot tell a file never read from one read and then moved (Codex moves the sessions it
// archives, keeping their modification time) or deleted, so it judges by time. The cache's
// key-value table records ("S|U", U "none" when nothing was left unread) the last scan that read
// every changed file: its instant S and the instant U up to which files were left unread by then.
// Every file modified by S was listed by that scan, which read it or, passing it over for its age,
// kept it within U (as the record before kept what was older); so a file passed over later and not
// known unchanged by its path holds days no scan read only if it was modified after S. Those days
// stay unread however long: the result is the later of U and the newest such file. Only a scan
// that read every changed file rewrites the record (S its own instant, U the result): one stopped
// short may leave unread files modified before its instant.

// The instant up to which files were left unread, after a scan at `now` that passed over files up
// to `found` for their age without knowing them unchanged (none: no such file).
std::optional<double> settle(Cache& cache, UsageTool tool, std::optional<double> found, double now,
                             bool complete);

}  // namespace morvi::AgedOutLogs
