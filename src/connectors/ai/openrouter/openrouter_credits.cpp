#include "connectors/ai/openrouter/openrouter_credits.h"

#include <optional>

#include "connectors/ai/openrouter/openrouter_api.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/json_get.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::openrouter {

using Values = std::map<std::string, double>;

Values accountCredits(const std::string& key, const std::stop_token& stop) {
  const Json body = getJsonObject({.service = "OpenRouter",
                                   .url = std::string(kAPI) + "/credits",
                                   .headers = bearerAuth(key),
                                   .stop = stop});
  const Json* data = JsonAccess::checkedDict(body, "data");
  const double total = data != nullptr ? JsonAccess::checkedNumber(*data, "total_credits").value_or(0) : 0;
  const double used = data != nullptr ? JsonAccess::checkedNumber(*data, "total_usage").value_or(0) : 0;
  Values values{{"credits_used", used}, {"credits_total", total}};
  // Two huge figures of opposite sign have no difference a double can hold.
  if (const auto balance = Numbers::finite(total - used)) values["balance"] = *balance;
  return values;
}

Values keyCredits(const std::string& key, const std::stop_token& stop) {
  const Json details = keyInfo(key, stop);
  Values values;
  if (auto usage = JsonAccess::checkedNumber(details, "usage")) values["credits_used"] = *usage;
  if (auto limit = JsonAccess::checkedNumber(details, "limit")) values["credits_total"] = *limit;
  if (auto remaining = JsonAccess::checkedNumber(details, "limit_remaining")) values["balance"] = *remaining;
  return values;
}

std::string missingMessage(const std::string& metric, bool management) {
  if (management) return "The provider sent an unexpected reply.";
  if (metric == "credits_used") return "OpenRouter did not report usage for this key.";
  return "This key has no limit of its own. Use a management key to see the account balance.";
}

bool isCreditMetric(std::string_view metric) {
  return metric == "balance" || metric == "credits_used" || metric == "credits_total";
}

void answerCredits(const std::vector<Query>& queries, const std::string& key, bool management,
                   const FetchContext& ctx, std::map<std::string, QueryResult>& into) {
  const Values values = management ? accountCredits(key, ctx.stop) : keyCredits(key, ctx.stop);
  for (const Query& query : queries) {
    const auto value = values.find(query.metric);
    if (value == values.end()) {
      into[query.key()] = QueryResult::failed(missingMessage(query.metric, management), MetricUnit::currency);
      continue;
    }
    QueryResult result;
    result.status = "ok";
    result.value = value->second;
    result.unit = MetricUnit::currency;
    result.currency = "USD";
    result.asOf = ctx.now;
    if (!management) result.note = "This key only, against its own limit.";
    into[query.key()] = result;
  }
}

}  // namespace morvi::openrouter
