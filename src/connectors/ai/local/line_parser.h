#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cache.h"

namespace morvi {

// Turns the lines of one session-log file into usage events. A parser lives for one read of one
// file: the scanner hands it every complete line in file order, calls `finish` once at the end of
// the read and then stores `state` with the file's read position.
class LineParser {
 public:
  virtual ~LineParser() = default;

  // One line without its line feed. Appends the events the line reports; a line that cannot be
  // read, or reports nothing, changes nothing.
  virtual void line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) = 0;
  // What the parser must know to go on reading the file after the stored position.
  virtual std::string state() const = 0;
  // The read has reached its end; anything kept back for the whole file is written now.
  virtual void finish() {}
};

}  // namespace morvi
