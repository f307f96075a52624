#include <string>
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

}  // namespace brevo

std::map<std::string, QueryResult> BrevoConnector::fetch(const ProjectRecord& project,
                                                         const std::vector<Query>& queries,
                                                         const FetchContext& ctx) const {
  const std::string key = serviceSecret(ctx, "key", brevo::kName);
  std::vector<Query> contactQueries, campaignQueries, transactionalQueries;
  for (const Query& query : EmailKit::accepted(info(), queries)) {
    if (query.metric == "subscribers") {
      contactQueries.push_back(query);
    } else if (query.kind == QueryKind::list) {
      campaignQueries.push_back(query);
    } else {
      transactionalQueries.push_back(query);
    }
  }

  std::map<std::string, QueryResult> results;
  if (!contactQueries.empty()) {
    try {
      const Json reply = brevo::get("/contacts", key, {{"limit", "1"}, {"offset", "0"}}, ctx.stop);
      const auto count = JsonAccess::number(reply, "count");
      for (const Query& query : contactQueries) {
        results.insert_or_assign(
            query.key(),
            count ? EmailKit::stateTotal(query, *count, std::nullopt, project, ctx)
                  : QueryResult::failed("Brevo did not return a contact count.", MetricUnit::count, ctx.now));
      }
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      brevo::failAll(contactQueries, "This Brevo key cannot read contacts.", ctx.now, results);
    }
  }

  if (!campaignQueries.empty()) {
    try {
      const auto mailings = brevo::campaigns(
          key, earliestStart(campaignQueries, ctx.now, Days::currentZone()), ctx.now, ctx.stop);
      for (const Query& query : campaignQueries) {
        results.insert_or_assign(query.key(), EmailKit::topMailings(query, mailings, ctx.now));
      }
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      brevo::failAll(campaignQueries, "This Brevo key cannot read campaigns.", ctx.now, results);
    }
  }

  if (!transactionalQueries.empty()) {
    const EmailKit::DayTable table =
        brevo::days(key, project, earliestStart(transactionalQueries, ctx.now, Days::currentZone()), ctx);
    for (const Query& query : transactionalQueries) {
      results.insert_or_assign(query.key(), EmailKit::deliveryAnswer(query, table, ctx.now, std::nullopt));
    }
  }

  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
