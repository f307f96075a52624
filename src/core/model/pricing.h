#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi {

// One row of the price table, in US dollars per 1,000,000 tokens.
struct ModelPrice {
  // The model-name fragment this row applies to. It is compared as stored against the normalised
  // model name, so it must be lower case with "-" where model names have ".".
  std::string match;
  double input = 0;
  double output = 0;
  std::optional<double> cacheRead;     // none: 0.1 × input
  std::optional<double> cacheWrite;    // 5-minute cache writes; none: 1.25 × input
  std::optional<double> cacheWrite1h;  // 1-hour cache writes; none: 2 × input

  OrderedJson toJson() const;  // the cache keys only when present
  // Requires "match", "input" and "output"; the cache keys may be missing or null.
  static ModelPrice fromJson(const Json& json);  // throws DecodeError

  bool operator==(const ModelPrice&) const = default;
};

// Turns the token counts of the AI coding tools' usage logs into US dollars. The table is the rows
// of the user's "prices.json" in the data folder (consulted first) followed by the built-in rows.
// It is built once per process on first use; later edits of the file take effect after a restart.
// Every function may be called from any thread.
namespace Pricing {

inline constexpr std::string_view asOf = "2026-11-03";  // date of the built-in prices

const std::vector<ModelPrice>& table();

// The row for a model name, or null when none fits. The name is lower-cased, every "." becomes
// "-" and every "gpt-4-1" then "gpt-4.1"; among the rows whose fragment occurs in that text the
// longest fragment wins, the earlier row on a tie. The row lives until the process ends.
const ModelPrice* price(std::string_view model);

// Dollars for one usage record; 0 when no row fits the model.
double cost(std::string_view model, double input, double output, double cacheRead, double cacheWrite5m,
            double cacheWrite1h);

// Test hook only: builds the table afresh from the current data folder, as a new process would.
// Rows handed out earlier stay valid.
void reloadForTesting();

}  // namespace Pricing
}  // namespace morvi
