#include "connectors/web_analytics/vercel/vercel_jobs.h"

#include <algorithm>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/internet_time.h"
#include "connectors/web_analytics/vercel/vercel_connector.h"
#include "core/engine/worker_pool.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::VercelJobs {
namespace {

constexpr int kListLimit = 12;
constexpr size_t kErrorCharacters = 140;
constexpr double kRetryTomorrow = 3'600;
// Buckets start at the day's midnight in the zone asked for; six hours later is safely inside it
// whatever the offset of the written UTC time.
constexpr double kBucketShift = 21'600;

MorviError dailyLimit() {
  return {MorviError::Kind::rateLimited, "Vercel's daily analytics query limit for this team is used up.",
          kRetryTomorrow};
}

Json run(const Job& job, const Target& target) {
  const HTTPResponse response =
      HTTP::send({.method = "POST",
                  .url = std::string(VercelConnector::kApi) + "/v2/observability/query",
                  .headers = bearerAuth(target.token),
                  .query = {{"teamId", target.teamId}},
                  .json = body(job, target),
                  .stop = target.stop});
  Json reply = JsonCodec::parse(response.data).value_or(Json::object());
  if (!reply.is_object()) reply = Json::object();
  if (const Json* error = JsonAccess::dict(reply, "error")) {
    const std::string code = JsonAccess::string(*error, "code").value_or("");
    const std::string text = JsonAccess::string(*error, "message").value_or(code);
    if (code == "rate_limited" || response.status == 429) throw dailyLimit();
    if (response.status == 401 || response.status == 403) {
      throw MorviError(MorviError::Kind::auth, "Vercel refused the token: " + text);
    }
    throw MorviError(MorviError::Kind::provider, "Vercel: " + Text::firstCharacters(text, kErrorCharacters));
  }
  if (response.status != 200) {
    throw MorviError(MorviError::Kind::provider, "Vercel answered " + std::to_string(response.status) + ".");
  }
  return reply;
}

}  // namespace

Json body(const Job& job, const Target& target) {
  Json body{{"scope", {{"type", "project"}, {"ownerId", target.teamId}, {"projectIds", {target.projectId}}}},
            {"metric", job.metric},
            {"aggregation", job.aggregation},
            {"startTime", internetTimeText(job.start)},
            {"endTime", internetTimeText(std::min(job.end, target.now))},
            {"granularity", {{"days", 1}}},
            {"bucketTimezone", Days::currentZoneName()},
            {"filter", "environment eq 'production'"},
            {"limit", kListLimit}};
  if (job.groupBy) body["groupBy"] = {*job.groupBy};
  return body;
}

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

double column(const Json& object) {
  if (!object.is_object()) return 0;
  for (const auto& [name, value] : object.items()) {
    if (!name.starts_with("vercel_analytics") || !value.is_number()) continue;
    if (const auto number = Numbers::finite(value.get<double>())) return *number;
  }
  return 0;
}

DayMap days(const Json& reply) {
  const TimeZone tz = Days::currentZone();
  DayMap byDay;
  for (const Json& bucket : JsonAccess::array(reply, "data")) {
    auto stamp = JsonAccess::string(bucket, "timestamp");
    if (!stamp) continue;
    if (stamp->ends_with(".000Z")) stamp->replace(stamp->size() - 5, 5, "Z");
    // Only whole seconds are Vercel's form; any other fraction is a stamp this reader does not know.
    if (stamp->find('.') != std::string::npos) continue;
    const auto instant = internetTime(*stamp);
    if (!instant) continue;
    const std::string day = Days::string(*instant + kBucketShift, tz);
    if (!day.empty()) byDay.insert_or_assign(day, column(bucket));
  }
  return byDay;
}

}  // namespace morvi::VercelJobs
