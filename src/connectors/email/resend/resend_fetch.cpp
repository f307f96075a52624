#include <algorithm>
#include <string>
#include <utility>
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

// One fetch of one domain (or the whole team): one daily report covering the earliest day asked.
class ResendFetch {
 public:
  ResendFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : project_(project), ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const std::vector<Query> accepted = EmailKit::accepted(ResendConnector().info(), queries);
    if (!accepted.empty()) answer(accepted);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answer(const std::vector<Query>& accepted) {
    // The provider counts days in the zone it is given: the same zone the answers count in.
    QueryItems query{{"start_date", EmailKit::dayKey(earliestStart(accepted, ctx_.now, Days::currentZone()))},
                     {"end_date", EmailKit::dayKey(ctx_.now)},
                     {"timezone", Days::currentZoneName()},
                     {"granularity", "daily"},
                     {"dimensions", "period"},
                     {"metrics", metricFields()}};
    if (project_.externalId != kWholeTeam) query.emplace_back("domain_id", project_.externalId);
    const Json reply = metrics(key_, std::move(query), ctx_.stop);
    EmailKit::DayTable table;
    for (const Json& row : JsonAccess::array(reply, "data")) {
      const auto period = JsonAccess::string(row, "period");
      if (!period) continue;
      auto& day = table[period->substr(0, 10)];
      for (const auto& [metric, field] : counters()) {
        day[metric] = EmailKit::storable(day[metric] + JsonAccess::number(row, field).value_or(0));
      }
    }
    for (const Query& one : accepted) {
      results_.insert_or_assign(one.key(), EmailKit::deliveryAnswer(one, table, ctx_.now));
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string key_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace resend

std::map<std::string, QueryResult> ResendConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", resend::kName);
  return resend::ResendFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
