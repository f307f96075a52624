#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "connectors/ai/local/log_file_reader.h"
#include "connectors/ai/local/log_files.h"
#include "connectors/ai/local/usage_tool.h"
#include "core/storage/cache.h"

namespace morvi {

// Brings the cache's usage table up to date with one tool's session logs. The files table
// remembers for every log file how far it was read, its size and modification time then, and
// the parser's state there; a file that has only grown is read on from that point, so no byte of
// it is read twice, and a file whose size and time are unchanged is not even opened.
class UsageScanner {
 public:
  struct Outcome {
    bool complete = true;   // every changed file was read
    int64_t filesRead = 0;  // changed files read by this scan
    int64_t total = 0;      // the tool's usage events in the cache afterwards

    bool operator==(const Outcome&) const = default;
  };

  // Files modified longer ago than this before the fetch are not read.
  static constexpr double maxAge = 8'640'000;
  // Modification times closer than this count as equal.
  static constexpr double sameTime = 0.001;

  UsageScanner(UsageTool tool, Cache& cache) : tool_(tool), cache_(cache) {}

  // Reads the changed files, newest first, each from where its last read stopped, committing each
  // file's events with its new position in one write. `budget` seconds of wall-clock time are
  // checked between files (a file once begun is read to its end); `now` is the fetch's time, used
  // for the age limit only. A stop request ends the scan between files as a spent budget does.
  // Never throws: folders, files and database writes that fail are passed over.
  Outcome scan(double budget, double now, std::stop_token stop = {}) const;

 private:
  void parse(const LogFiles::Found& file, const std::optional<Cache::FileState>& previous,
             LogFileReader& reader) const;

  UsageTool tool_;
  Cache& cache_;
};

}  // namespace morvi
