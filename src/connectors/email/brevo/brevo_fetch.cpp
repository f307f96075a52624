#include <string>
#include <utility>
#include <vector>

#include "connectors/email/brevo/brevo_api.h"
#include "connectors/email/brevo/brevo_connector.h"
#include "connectors/email/brevo/brevo_ledger.h"
#include "connectors/email/email_answers.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace brevo {

void failAll(const std::vector<Query>& queries, const std::string& message, double now,
             std::map<std::string, QueryResult>& results) {
  for (const Query& query : queries) {
    results.insert_or_assign(query.key(), QueryResult::failed(message, MetricUnit::count, now));
  }
}

// One fetch of one account: contacts, campaigns and transactional days, each read only when asked.
// A key that may not read contacts or campaigns fails those answers alone.
class BrevoFetch {
 public:
  BrevoFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : project_(project), ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<Query> contactQueries, campaignQueries, transactionalQueries;
    for (const Query& query : EmailKit::accepted(BrevoConnector().info(), queries)) {
      if (query.metric == "subscribers") {
        contactQueries.push_back(query);
      } else if (query.kind == QueryKind::list) {
        campaignQueries.push_back(query);
      } else {
        transactionalQueries.push_back(query);
      }
    }
    if (!contactQueries.empty()) answerContacts(contactQueries);
    if (!campaignQueries.empty()) answerCampaigns(campaignQueries);
    if (!transactionalQueries.empty()) answerTransactional(transactionalQueries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerContacts(const std::vector<Query>& queries) {
    try {
      const Json reply = get("/contacts", key_, {{"limit", "1"}, {"offset", "0"}}, ctx_.stop);
      const auto count = JsonAccess::number(reply, "count");
      for (const Query& query : queries) {
        results_.insert_or_assign(query.key(),
                                  count ? EmailKit::stateTotal(query, *count, std::nullopt, project_, ctx_)
                                        : QueryResult::failed("Brevo did not return a contact count.",
                                                              MetricUnit::count, ctx_.now));
      }
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      failAll(queries, "This Brevo key cannot read contacts.", ctx_.now, results_);
    }
  }

  void answerCampaigns(const std::vector<Query>& queries) {
    try {
      const auto mailings =
          campaigns(key_, earliestStart(queries, ctx_.now, Days::currentZone()), ctx_.now, ctx_.stop);
      for (const Query& query : queries) {
        results_.insert_or_assign(query.key(), EmailKit::topMailings(query, mailings, ctx_.now));
      }
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      failAll(queries, "This Brevo key cannot read campaigns.", ctx_.now, results_);
    }
  }

  void answerTransactional(const std::vector<Query>& queries) {
    const EmailKit::DayTable table =
        days(key_, project_, earliestStart(queries, ctx_.now, Days::currentZone()), ctx_);
    for (const Query& query : queries) {
      results_.insert_or_assign(query.key(), EmailKit::deliveryAnswer(query, table, ctx_.now));
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string key_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace brevo

std::map<std::string, QueryResult> BrevoConnector::fetch(const ProjectRecord& project,
                                                         const std::vector<Query>& queries,
                                                         const FetchContext& ctx) const {
  const std::string key = serviceSecret(ctx, "key", brevo::kName);
  return brevo::BrevoFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
