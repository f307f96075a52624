#include "connectors/ai/cursor/cursor_connector.h"

#include <algorithm>

#include "connectors/ai/ai_source.h"
#include "connectors/ai/cursor/cursor_api.h"
#include "connectors/ai/cursor/cursor_daily_answers.h"
#include "connectors/ai/cursor/cursor_daily_usage.h"
#include "connectors/ai/cursor/cursor_spend.h"
#include "connectors/shared/metric_def.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

MetricDef spendMetric(std::string id, std::string name) {
  return {.id = std::move(id), .name = std::move(name), .unit = MetricUnit::currency, .sensitive = true,
          .kinds = {"total"}};
}

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "cursor";
  info.listing = 5;
  info.name = "Cursor";
  info.connect = ConnectKind::key;
  info.blurb = "Team requests, accepted lines and tabs by day, active members, spend this billing cycle";
  info.metrics = {dailyMetric("messages", "Requests"),
                  dailyMetric("agent_requests", "Agent requests"),
                  dailyMetric("chat_requests", "Chat requests"),
                  dailyMetric("tabs_accepted", "Tabs accepted"),
                  dailyMetric("lines_accepted", "Lines accepted"),
                  dailyMetric("active_users", "Active members"),
                  spendMetric("cycle_spend", "Spend this cycle"),
                  spendMetric("on_demand_spend", "On-demand spend this cycle")};
  info.dimensions = {{.id = "members", .name = "By member", .metrics = {"messages", "cycle_spend"}}};
  info.limits = {.minIntervalMinutes = 60, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {{.id = "key", .label = "Admin API key", .placeholder = "Paste the key", .secret = true,
                  .optional = false}};
  info.help = std::string("A team admin creates the key at ") + CursorConnector::kDashboard +
              " under API Keys, New API Key. Cursor offers this Admin API to teams only (its docs list it under "
              "Enterprise teams) and has no usage API for individual accounts, so a personal Pro plan cannot "
              "connect. Usage is aggregated hourly and spend covers the current billing cycle.";
  info.realtime = false;
  return info;
}

bool isSpendMetric(const std::string& metric) { return metric == "cycle_spend" || metric == "on_demand_spend"; }

std::string membersNote(size_t count) {
  return "Key works: " + std::to_string(count) + " team member" + (count == 1 ? "" : "s") + ".";
}

}  // namespace

const ProviderInfo& CursorConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

std::string CursorConnector::bookKey(const std::string& sourceId) { return "cursor:" + sourceId + ":daily"; }

Connected CursorConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Cursor Admin API key.");

  const Json reply = CursorAPI::request("/teams/members", key, std::nullopt, {});
  const auto members = JsonAccess::array(reply, "teamMembers");
  const auto current = std::ranges::count_if(members, [](const Json& member) {
    const auto removed = member.find("isRemoved");
    return !(removed != member.end() && removed->is_boolean() && removed->get<bool>());
  });
  return {.account = "Cursor team",
          .secrets = {{"key", key}},
          .meta = {},
          .note = membersNote(static_cast<size_t>(current))};
}

std::vector<RemoteProject> CursorConnector::listProjects(const FetchContext&) const {
  return {domainProject("team", "Cursor team", "Whole team", kDomain)};
}

std::optional<std::string> CursorConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return kDashboard;
}

std::map<std::string, QueryResult> CursorConnector::fetch(const ProjectRecord&, const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& key = requiredKey(ctx, "Cursor");

  std::vector<Query> daily;
  std::vector<Query> spend;
  for (const Query& query : queries) {
    if (metric(query.metric) == nullptr) continue;
    if (!isSpendMetric(query.metric)) {
      daily.push_back(query);
    } else if (CursorSpend::answers(query)) {
      spend.push_back(query);
    }
  }

  std::map<std::string, QueryResult> results;
  if (!daily.empty()) {
    const double from = earliestDay(daily, ctx.now, 0);
    const DayBook book = refreshed(*ctx.cache, bookKey(ctx.source.id), from, ctx.now,
                                   [&key, &ctx](double start, double end) {
                                     return CursorDailyUsage::load(key, start, end, ctx.stop);
                                   });
    CursorDailyAnswers::answer(daily, book, ctx.now, results);
  }
  if (!spend.empty()) CursorSpend::answer(spend, CursorSpend::members(key, ctx.stop), ctx.now, results);

  failUnanswered(queries, results);
  return results;
}

}  // namespace morvi
