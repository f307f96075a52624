#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/line_parser.h"
#include "core/storage/cache.h"

namespace morvi {

// Cuts a log file into lines from a byte position on. One reader serves a whole scan: its buffer
// of one read plus the unfinished line is reused from file to file.
class LogFileReader {
 public:
  static constexpr size_t chunkSize = 4 * 1024 * 1024;
  // An unfinished line longer than this is dropped unread and reading goes on after it.
  static constexpr size_t maxCarry = 64 * 1024 * 1024;
  // Shorter lines cannot hold a JSON object worth reading.
  static constexpr size_t minLine = 3;

  LogFileReader() = default;
  LogFileReader(const LogFileReader&) = delete;
  LogFileReader& operator=(const LogFileReader&) = delete;

  // Reads the regular file at path from `start` to its end and hands every complete line of at
  // least `minLine` bytes, without its line feed (a carriage return stays), to the parser. Answers
  // the position just after the last line feed read (or after a dropped piece): an unterminated
  // last line is left for the next read. None when the file cannot be opened or is not a regular
  // file: it is opened without blocking and checked before a byte is read, so a pipe never holds
  // the scan. A failed read ends the file where it stopped.
  std::optional<int64_t> read(const std::string& path, int64_t start, LineParser& parser,
                              std::vector<Cache::UsageEvent>& events);

 private:
  // Room for size bytes; the first `keep` bytes stay.
  void reserve(size_t size, size_t keep);

  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace morvi
