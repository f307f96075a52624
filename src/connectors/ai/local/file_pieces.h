#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/log_file_reader.h"
#include "connectors/ai/local/log_files.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"

namespace morvi {

// A changed log file a scan reads: as the listing saw it, with its stored row when it has one.
struct ScanCandidate {
  LogFiles::Found file;
  std::optional<Cache::FileState> previous;
};

// What one read of a file piece gave, made where the file is parsed and committed where the cache
// is written: the events, the read position after them and the parser's state there.
struct FilePiece {
  std::vector<Cache::UsageEvent> events;
  int64_t offset = 0;
  std::string state;
  std::function<void()> kept;  // the parser's kept-back writes, run before the piece is committed
  bool last = false;           // the read of the file ended with this piece
  bool unread = false;         // the file could not be opened: nothing to commit
};

// Takes the next piece of a file; false ends its read.
using PieceSink = std::function<bool(FilePiece&&)>;

// Reads a candidate from where its last read stopped (from its start when it is now shorter than
// that) up to the size the listing saw, and hands its pieces to `sink` in file order: one after
// every read of the reader's chunk size, the last one marked. A file that cannot be opened gives a
// single unread piece. Returns early when the sink answers false.
void readPieces(UsageTool tool, Cache& cache, double now, const ScanCandidate& candidate,
                LogFileReader& reader, const PieceSink& sink);

}  // namespace morvi
