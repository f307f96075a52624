#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  static constexpr size_t defaultChunkSize = 4 * 1024 * 1024;
  // The most bytes of one read. The lines of a read are searched right after it, while its bytes
  // are still in the core's own cache, which a read of megabytes would have overflowed.
  static constexpr size_t maxRead = 256 * 1024;
  // An unfinished line longer than this is dropped unread and reading goes on after it.
  static constexpr size_t maxCarry = 64 * 1024 * 1024;
  // Shorter lines cannot hold a JSON object worth reading.
  static constexpr size_t minLine = 3;

  // Called after every `chunkSize` bytes read with the position reached (just after a line feed,
  // or after a dropped piece): true reads on, false ends the read there.
  using Between = std::function<bool(int64_t offset)>;

  struct Result {
    int64_t offset = 0;       // just after the last line feed read (or after a dropped piece)
    bool reachedEnd = false;  // false: `between` ended the read early
  };

  // `between` is called after every `chunkSize` bytes; tests make it small to cut a small file into
  // many pieces.
  explicit LogFileReader(size_t chunkSize = defaultChunkSize) : chunkSize_(chunkSize) {}
  LogFileReader(const LogFileReader&) = delete;
  LogFileReader& operator=(const LogFileReader&) = delete;

  // Reads the regular file at path from `start` up to `end` (the size the listing saw: a file that
  // grows while it is read is not chased) and hands every complete line of at least `minLine`
  // bytes, without its line feed (a carriage return stays), to the parser. An unterminated last
  // line is left for the next read. None when the file cannot be opened or is not a regular file:
  // it is opened without blocking and checked before a byte is read, so a pipe never holds the
  // scan. A failed read ends the file where it stopped.
  std::optional<Result> read(const std::string& path, int64_t start, int64_t end, LineParser& parser,
                             std::vector<Cache::UsageEvent>& events, const Between& between = {});

 private:
  // Room for size bytes; the first `keep` bytes stay.
  void reserve(size_t size, size_t keep);

  size_t chunkSize_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace morvi
