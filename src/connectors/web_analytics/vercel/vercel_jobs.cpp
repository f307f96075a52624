/*
 * Sends planned analytics jobs as HTTP requests and hands back, for each job, either its reply or
 * the error it met. The jobs run in parallel, and each builds its address and parameters, then has
 * its response checked before the body is kept. The small readers at the end turn kept bodies into
 * figures and daily maps for the code that answers queries.
 */
#include "connectors/web_analytics/vercel/vercel_jobs.h"

#include <cmath>
#include <cstddef>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/internet_time.h"
#include "connectors/web_analytics/vercel/vercel_api.h"
#include "core/engine/worker_pool.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/http_failure.h"
#include "core/support/json_access.h"
#include "core/support/text.h"

namespace morvi::vercel {

constexpr size_t kErrorCharacters = 140;
constexpr double kRetryTomorrow = 3'600;
constexpr size_t kDayLength = 10;  // "yyyy-MM-dd"

// Serves both the 429 status and the "rate_limited" error code. The constant is used only when the
// headers give no retry time.
MorviError dailyLimit(const HTTPResponse& response) {
  return {MorviError::Kind::rateLimited, "Vercel's daily analytics query limit for this team is used up.",
          HTTP::retryAfter(response.headers).value_or(kRetryTomorrow)};
}

// An events job without count gives /v1/query/web-analytics/events/aggregate; a visits job with
// count ends in visits/count.
std::string path(const Job& job) {
  return std::string("/v1/query/web-analytics/") + (job.dataset == Dataset::events ? "events" : "visits") +
         (job.count ? "/count" : "/aggregate");
}

// The period's bounds go out as the job holds them, dates for daily jobs and milliseconds for the
// rest. A job with no grouping and a limit of 0, such as a visitor count, sends neither parameter.
QueryItems query(const Job& job, const Target& target) {
  QueryItems items{
      {"projectId", target.projectId}, {"teamId", target.teamId}, {"since", job.since}, {"until", job.until}};
  if (job.by) items.emplace_back("by", *job.by);
  if (job.limit > 0) items.emplace_back("limit", std::to_string(job.limit));
  return items;
}

Reply run(const Job& job, const Target& target) {
  const HTTPResponse response = HTTP::send({.url = std::string(kApi) + path(job),
                                            .headers = bearerAuth(target.token),
                                            .query = query(job, target),
                                            .stop = target.stop});
  // A body that is not a JSON object becomes an empty one, so the status checks below still decide
  // the error.
  Json reply = JsonCodec::parse(response.data).value_or(Json::object());
  if (!reply.is_object()) reply = Json::object();
  // A refusal for the rate, whatever its body says, waits: asking again at once only spends more of
  // the team's budget.
  if (response.status == 429) throw dailyLimit(response);
  // Looked at before the status, so an error object is thrown even when it arrives with a 200.
  if (const Json* error = JsonAccess::dict(reply, "error")) {
    if (JsonAccess::string(*error, "code") == "rate_limited") throw dailyLimit(response);
    const std::string text = HTTP::errorText(response.data);
    // The kind matters to the caller: a list query turns a provider error into its own failed
    // result, while an auth error ends the whole fetch.
    if (response.status == 401 || response.status == 403) {
      throw MorviError(MorviError::Kind::auth, "Vercel refused the token: " + text);
    }
    throw MorviError(MorviError::Kind::provider, "Vercel: " + Text::firstCharacters(text, kErrorCharacters));
  }
  if (response.status != 200) {
    throw MorviError(MorviError::Kind::provider, "Vercel answered " + std::to_string(response.status) + ".");
  }
  Reply kept{.body = std::move(reply)};
  const auto rows = kept.body.find("data");
  // One row above the limit is allowed for the row that folds the remaining values. With a limit
  // of 12, 13 rows pass untouched, while 14 or more are trimmed to 13 and marked overfull.
  const auto most = static_cast<size_t>(job.limit) + 1;
  if (!job.count && job.limit > 0 && rows != kept.body.end() && rows->is_array() && rows->size() > most) {
    rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(most), rows->end());
    // Erasing keeps the array's capacity, so this asks for the memory of the dropped rows back.
    rows->get_ref<Json::array_t&>().shrink_to_fit();
    kept.overfull = true;
  }
  return kept;
}

// Rounds down, never to nearest: 1.2345 seconds gives 1234.
int64_t millis(double instant) {
  return static_cast<int64_t>(std::floor(instant * 1000));
}

// Errors are returned as values, so one failed job does not discard the replies of the others.
// Outcomes are matched to jobs by index.
std::map<Job, Outcome> runAll(const std::vector<Job>& jobs, const Target& target) {
  const std::vector<Outcome> outcomes = parallelMap(jobs, kParallelJobs, [&](const Job& job) -> Outcome {
    try {
      return run(job, target);
    } catch (const MorviError& error) {
      return error;
    }
  });
  std::map<Job, Outcome> byJob;
  for (size_t i = 0; i < jobs.size(); ++i) byJob.emplace(jobs[i], outcomes[i]);
  return byJob;
}

// A missing or non-numeric member counts as 0, which also keeps such a row out of a top list.
double figure(const Json& object, std::string_view name) {
  return JsonAccess::number(object, name).value_or(0);
}

DayMap days(const Json& reply, std::string_view name) {
  DayMap byDay;
  for (const Json& row : JsonAccess::array(reply, "data")) {
    const auto stamp = JsonAccess::string(row, "timestamp");
    if (!stamp || !internetTime(*stamp)) continue;
    // The day is taken as written in the timestamp, with no shift to another time zone. If two
    // rows share a day, the later one replaces the earlier.
    std::string day = stamp->substr(0, kDayLength);
    if (Days::date(day, Days::utc())) byDay.insert_or_assign(std::move(day), figure(row, name));
  }
  return byDay;
}

}  // namespace morvi::vercel
