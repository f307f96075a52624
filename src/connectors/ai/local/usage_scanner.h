#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/ai/local/file_pieces.h"
#include "connectors/ai/local/log_file_reader.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"

namespace morvi {

// Brings the cache's usage table up to date with one tool's session logs. The files table
// remembers for every log file how far it was read, its size and modification time then, and
// the parser's state there; a file that has only grown is read on from that point, so no byte of
// it is read twice, and a file whose size and time are unchanged is not even opened. A file is
// committed piece by piece as it is read, so memory holds a few pieces' events however long the
// file. Files are parsed on several threads at once and committed on the scan's own, in the order
// and with the writes one thread reading them in turn would make; the pieces of several files go
// out in one commit, each with its file's position after it.
class UsageScanner {
 public:
  // Seconds on a steady clock; the budget runs on it.
  using Clock = std::function<double()>;

  struct Outcome {
    int64_t filesRead = 0;  // changed files read by this scan
    int64_t total = 0;      // the tool's usage events in the cache afterwards
    // Where a scan that stopped short stopped: the modification time of the file it stopped before
    // or inside. A file holds no event later than its modification time and files are read newest
    // first, so no event left unread is later than this. None when every changed file was read.
    std::optional<double> unreadUntil;
    // Where the files passed over for their age that no scan read end, by this scan and the
    // earlier ones the cache recorded: no event they hold is later (see AgedOutLogs). None when
    // every such file is in the cache.
    std::optional<double> agedOutUntil;

    bool complete() const { return !unreadUntil; }
    bool operator==(const Outcome&) const = default;
  };

  // Files modified longer ago than this before the fetch are not read.
  static constexpr double maxAge = 8'640'000;
  // Modification times closer than this count as equal.
  static constexpr double sameTime = 0.001;
  // Pieces are committed together, many files in one transaction, once they hold this many events
  // or are this many. Each commit rewrites the last, partly filled chunk of the tool's events, so
  // commits of a few events each would write it again and again; the last commit of a scan is
  // waited for after the last file is parsed, so a large one lengthens the scan (a cold scan was
  // fastest with 2,048). The bounds also keep memory and the time other users of the cache wait
  // for a commit small.
  static constexpr size_t defaultCommitEvents = 2048;
  static constexpr size_t commitPieces = 512;

  static double steadySeconds();

  // `clock`, `chunkSize` (the bytes read between two pieces) and `commitEvents` (0 commits every piece at
  // once) are the test's to choose; `threads` parse files at most (0: one per core this process
  // may use, less the one the commits keep busy).
  UsageScanner(UsageTool tool, Cache& cache, Clock clock = steadySeconds,
               size_t chunkSize = LogFileReader::defaultChunkSize, size_t threads = 0,
               size_t commitEvents = defaultCommitEvents);

  // The most threads a scan parses on; a scan of fewer changed files uses one per file.
  size_t threads() const { return threads_; }

  // Reads the changed files, newest first, each from where its last read stopped and up to the
  // size the listing saw, committing its events with the position reached after every read of a
  // piece (held back to go out with the next pieces, and all of them before the scan returns).
  // `budget` seconds are checked between files and between pieces of a file, on the scan's
  // own thread only (so is the clock): a scan that runs out stops at a line boundary with that
  // position committed, and the next scan goes on from there. `now` is the fetch's time, used for
  // the age limit and, once every changed file is read, recorded in the cache with where the
  // files passed over for their age end (AgedOutLogs). A stop request ends the scan as a spent
  // budget does. Never throws: folders, files and database writes that fail are passed over.
  Outcome scan(double budget, double now, std::stop_token stop = {}) const;

 private:
  struct Listing {
    std::vector<ScanCandidate> changed;  // newest first
    // The newest modification time of a file this listing passed over for its age and does not
    // know unchanged, before the record is consulted.
    std::optional<double> agedOutUntil;
  };

  // The changed files below the tool's folders, and where those passed over for their age end.
  Listing candidates(double now) const;

  UsageTool tool_;
  Cache& cache_;
  Clock clock_;
  size_t chunkSize_;
  size_t threads_;
  size_t commitEvents_;
};

}  // namespace morvi
