#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/cache.h"

namespace morvi {

// Turns the lines of one session-log file into usage events. A parser lives for one read of one
// file: the scanner hands it every complete line in file order and, after each piece of the file,
// stores `state` with the read position, running the writes `takeKept` gives just before.
class LineParser {
 public:
  virtual ~LineParser() = default;

  // One line without its line feed. Appends the events the line reports; a line that cannot be
  // read, or reports nothing, changes nothing.
  virtual void line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) = 0;
  // What the parser must know to go on reading the file after the stored position.
  virtual std::string state() const = 0;
  // The writes the parser has kept back so far for the whole read (they need only its newest
  // finding), taken out of it: the scanner parses on one thread and commits on another, so it runs
  // them where it commits the piece they belong to. Empty when nothing is kept.
  virtual std::function<void()> takeKept() { return {}; }
  // Runs what is kept back at once: the end of a read.
  void finish() {
    if (auto kept = takeKept()) kept();
  }
};

}  // namespace morvi
