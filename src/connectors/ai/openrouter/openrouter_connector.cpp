#include "connectors/ai/openrouter/openrouter_connector.h"

#include "connectors/ai/ai_source.h"
#include "connectors/ai/openrouter/openrouter_activity.h"
#include "connectors/ai/openrouter/openrouter_credits.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

MetricDef metricDef(std::string id, std::string name, MetricUnit unit, std::vector<std::string> kinds) {
  return {.id = std::move(id), .name = std::move(name), .unit = unit, .sensitive = unit == MetricUnit::currency,
          .kinds = std::move(kinds)};
}

ProviderInfo makeInfo() {
  const std::vector<std::string> daily{"total", "series"};
  ProviderInfo info;
  info.id = "openrouter";
  info.listing = 2;
  info.name = "OpenRouter";
  info.connect = ConnectKind::key;
  info.blurb = "Credit balance, daily spend, tokens and requests, top models";
  info.metrics = {metricDef("balance", "Credits left", MetricUnit::currency, {"total"}),
                  metricDef("credits_used", "Credits used", MetricUnit::currency, {"total"}),
                  metricDef("credits_total", "Credits bought", MetricUnit::currency, {"total"}),
                  metricDef("cost", "Spend", MetricUnit::currency, daily),
                  metricDef("tokens", "Tokens", MetricUnit::tokens, daily),
                  metricDef("tokens_in", "Input tokens", MetricUnit::tokens, daily),
                  metricDef("tokens_out", "Output tokens", MetricUnit::tokens, daily),
                  metricDef("messages", "Requests", MetricUnit::count, daily)};
  info.dimensions = {{.id = "models", .name = "By model", .metrics = {"cost", "tokens", "messages"}}};
  info.limits = {.minIntervalMinutes = 15, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {{.id = "key", .label = "API key", .placeholder = std::string(OpenRouterConnector::kKeyPrefix) + "v1-...",
                  .secret = true, .optional = false}};
  info.help =
      "Create a management key in OpenRouter under Settings, Management keys: it cannot run models and is the only "
      "key type that reads the account balance and the daily activity. A normal API key also connects, but then "
      "only that key's own usage and limit are shown. Activity covers completed UTC days, so today's spend appears "
      "tomorrow.";
  info.realtime = false;
  return info;
}

bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

const ProviderInfo& OpenRouterConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

bool OpenRouterConnector::isManagement(const SourceRecord& source) {
  const auto it = source.meta.find("management");
  return it != source.meta.end() && it->second == "1";
}

Json OpenRouterConnector::keyInfo(const std::string& key, const std::stop_token& stop) {
  const HTTPResponse reply =
      HTTP::call("OpenRouter", {.url = std::string(kAPI) + "/key", .headers = bearerAuth(key), .stop = stop});
  const Json body = reply.object();
  if (const Json* data = JsonAccess::checkedDict(body, "data")) return *data;
  return Json::object();
}

Connected OpenRouterConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste an OpenRouter key.");
  if (!key.starts_with(kKeyPrefix)) {
    throw MorviError(MorviError::Kind::invalid, std::string("That does not look like an OpenRouter key. They start with ") +
                                                    kKeyPrefix + ".");
  }

  const Json details = keyInfo(key);
  const bool management = isTrue(details, "is_management_key") || isTrue(details, "is_provisioning_key");
  return {.account = "OpenRouter",
          .secrets = {{"key", key}},
          .meta = {{"management", management ? "1" : "0"}},
          .note = management ? "Management key: balance, daily spend, tokens and models."
                             : "Normal key: only this key's usage and limit. Use a management key for the balance "
                               "and daily activity."};
}

std::vector<RemoteProject> OpenRouterConnector::listProjects(const FetchContext& ctx) const {
  return {domainProject("account", "OpenRouter", isManagement(ctx.source) ? "Whole account" : "This key only",
                        kDomain)};
}

std::optional<std::string> OpenRouterConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return kActivityPage;
}

std::map<std::string, QueryResult> OpenRouterConnector::fetch(const ProjectRecord&, const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  const std::string& key = requiredKey(ctx, "OpenRouter");
  const bool management = isManagement(ctx.source);

  std::vector<Query> credits;
  std::vector<Query> activity;
  for (const Query& query : queries) {
    if (OpenRouterCredits::isCreditMetric(query.metric)) {
      if (query.kind == QueryKind::total) credits.push_back(query);
    } else if (metric(query.metric) != nullptr &&
               (query.kind == QueryKind::total || query.kind == QueryKind::series || query.kind == QueryKind::list)) {
      activity.push_back(query);
    }
  }

  std::map<std::string, QueryResult> results;
  if (!credits.empty()) OpenRouterCredits::answer(credits, key, management, ctx, results);
  if (!activity.empty()) OpenRouterActivity::answer(info(), activity, key, management, ctx, results);
  failUnanswered(queries, results);
  return results;
}

}  // namespace morvi
