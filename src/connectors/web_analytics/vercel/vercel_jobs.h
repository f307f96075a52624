#pragma once

// The observability queries behind Vercel's figures. Vercel counts every query against a team's
// daily budget, so a fetch first plans the distinct jobs its answers need, runs them together, and
// answers from their replies.

#include <compare>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/json_codec.h"

namespace morvi::VercelJobs {

// One observability request; two jobs are the same request when every field is equal.
struct Job {
  std::string metric;                  // "vercel.analytics_pageview.count" or "vercel.analytics_event.count"
  std::string aggregation;             // "sum" or "unique/visitor_id"
  double start = 0;                    // first instant of the period
  double end = 0;                      // end of the period (exclusive); never asked beyond the fetch's now
  std::optional<std::string> groupBy;  // the attribute a top list is grouped by

  auto operator<=>(const Job&) const = default;
};

// What a fetch's jobs share.
struct Target {
  std::string token;
  std::string teamId;
  std::string projectId;
  double now = 0;
  std::stop_token stop;
};

// A job's reply object, or the error it failed with.
using Outcome = std::variant<Json, MorviError>;

// Jobs sent at the same time: sequential replies would multiply a refresh's wait.
inline constexpr size_t kParallelJobs = 6;

// Runs the jobs, at most kParallelJobs at a time; a failed job never stops the others.
std::map<Job, Outcome> runAll(const std::vector<Job>& jobs, const Target& target);

// The body of a job's request.
Json body(const Job& job, const Target& target);

// The figure of a reply's bucket, summary or group object: the first numeric member whose name
// begins with "vercel_analytics" (in name order), 0 when there is none.
double column(const Json& object);

// Day key (current zone) → value, from a reply's daily "data" buckets.
DayMap days(const Json& reply);

}  // namespace morvi::VercelJobs
