#pragma once

// What the parsers of both tools' session logs share: quick searches, project names and prices.

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/model/pricing.h"

namespace morvi::LogLine {

// Whether the bytes hold the needle, or any of the needles: the quick test that spares most lines
// the JSON reader. Lines are searched once for all needles.
bool contains(std::string_view bytes, std::string_view needle);
bool containsAny(std::string_view bytes, std::initializer_list<std::string_view> needles);

// The most tokens one count of one line may hold. A single model call reads and writes at most a
// few million tokens (the largest context windows hold about two million), so a billion leaves
// ample room; a larger count, or one below 0, is damage, and the line is passed over as malformed.
inline constexpr double maxTokensPerLine = 1e9;
// Whether a token count read from a line can be real.
inline bool plausibleTokens(double count) {
  return count >= 0 && count <= maxTokensPerLine;
}

// The last component of a working folder ("/home/ann/app" and "/home/ann/app/" give "app"), or
// "unknown" when the folder is empty.
std::string projectName(std::string_view folder);

// Estimated US dollars of one model call at the price row's rates (per million tokens); a call of
// a model without a price costs 0. Cache reads default to a tenth of the input rate, 5-minute cache
// writes to 1.25 times it and 1-hour cache writes to twice it.
double estimatedCost(const ModelPrice* price, double input, double output, double cacheRead,
                     double cacheWrite5m, double cacheWrite1h);

// A tool's log names the same model on line after line: the price row of the last name asked for
// is kept, so most lines skip the table's look-up.
class PriceMemo {
 public:
  const ModelPrice* price(std::string_view model);

 private:
  bool known_ = false;
  std::string model_;
  const ModelPrice* price_ = nullptr;
};

// The same for project names: a session works in one folder, line after line.
class ProjectMemo {
 public:
  const std::string& name(std::string_view folder);

 private:
  bool known_ = false;
  std::string folder_;
  std::string name_;
};

}  // namespace morvi::LogLine
