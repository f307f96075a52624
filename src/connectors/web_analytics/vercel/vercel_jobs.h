#pragma once

// The Web Analytics queries behind Vercel's figures. Vercel counts every query against a team's
// daily budget, so a fetch first plans the distinct jobs its answers need, runs them together, and
// answers from their replies.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/json_codec.h"

namespace morvi::vercel {

// Vercel's two Web Analytics datasets: automatically tracked page views, and custom events.
enum class Dataset { visits, events };

// One Web Analytics request; two jobs are the same request when every field is equal.
struct Job {
  Dataset dataset = Dataset::visits;
  bool count = false;             // one total (count) rather than rows (aggregate)
  std::string since;              // a day "yyyy-MM-dd" or an instant in milliseconds, as sent
  std::string until;              // the same; Vercel includes it
  std::optional<std::string> by;  // "day" or the dimension the rows are grouped by; aggregate only
  int limit = 0;                  // rows asked for; aggregate only

  auto operator<=>(const Job&) const = default;
};

// What a fetch's jobs share.
struct Target {
  std::string token;
  std::string teamId;
  std::string projectId;
  std::stop_token stop;
};

// A job's reply object; rows past what was asked are not kept (see runAll).
struct Reply {
  Json body;
  bool overfull = false;  // Vercel sent more rows than asked and the one it folds the rest into
};

// A job's reply, or the error it failed with.
using Outcome = std::variant<Reply, MorviError>;

// Jobs sent at the same time: sequential replies would multiply a refresh's wait.
inline constexpr size_t kParallelJobs = 6;

// Runs the jobs, at most kParallelJobs at a time; a failed job never stops the others. Of a reply
// of rows, as many rows as the job asked for and the "Others" row Vercel folds the rest into are
// kept: a reply far larger than asked no longer answers the job, and is not held whole.
std::map<Job, Outcome> runAll(const std::vector<Job>& jobs, const Target& target);

// An instant as Vercel takes it: whole milliseconds since 1970.
int64_t millis(double instant);

// The named figure of a row or of a count reply's "data" object; 0 when it is not a number.
double figure(const Json& object, std::string_view name);

// Bucket date → the named figure, from the daily rows of an aggregate reply. Vercel names no zone
// for its days, so each row counts for the date its own time stamp is written with.
DayMap days(const Json& reply, std::string_view name);

}  // namespace morvi::vercel
