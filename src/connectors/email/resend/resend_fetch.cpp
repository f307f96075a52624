#include <algorithm>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "connectors/email/email_history.h"
#include "connectors/email/resend/resend_api.h"
#include "connectors/email/resend/resend_connector.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi {
namespace resend {

// The reply fields of every counter, in text order and joined with ",".
std::string metricFields() {
  std::vector<std::string> fields;
  for (const auto& [metric, field] : counters()) fields.push_back(field);
  std::sort(fields.begin(), fields.end());
  std::string joined;
  for (const std::string& field : fields) joined += (joined.empty() ? "" : ",") + field;
  return joined;
}

}  // namespace resend

std::map<std::string, QueryResult> ResendConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", resend::kName);
  const std::vector<Query> accepted = EmailKit::accepted(info(), queries);
  std::map<std::string, QueryResult> results;
  if (!accepted.empty()) {
    // The provider counts days in the zone it is given: the same zone the answers count in.
    QueryItems query{{"start_date", EmailKit::dayKey(earliestStart(accepted, ctx.now, Days::currentZone()))},
                     {"end_date", EmailKit::dayKey(ctx.now)},
                     {"timezone", Days::currentZoneName()},
                     {"granularity", "daily"},
                     {"dimensions", "period"},
                     {"metrics", resend::metricFields()}};
    if (project.externalId != resend::kWholeTeam) query.emplace_back("domain_id", project.externalId);
    const Json reply = resend::metrics(key, std::move(query), ctx.stop);
    EmailKit::DayTable table;
    for (const Json& row : JsonAccess::array(reply, "data")) {
      const auto period = JsonAccess::string(row, "period");
      if (!period) continue;
      auto& day = table[period->substr(0, 10)];
      for (const auto& [metric, field] : resend::counters()) {
        day[metric] = EmailKit::storable(day[metric] + JsonAccess::number(row, field).value_or(0));
      }
    }
    for (const Query& one : accepted) {
      results.insert_or_assign(one.key(), EmailKit::deliveryAnswer(one, table, ctx.now, std::nullopt));
    }
  }
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
