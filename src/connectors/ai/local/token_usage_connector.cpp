#include "connectors/ai/local/token_usage_connector.h"

#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/log_roots.h"
#include "connectors/ai/local/usage_scanner.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"

namespace morvi::local {

MetricDef metric(const char* id, const char* name, MetricUnit unit, bool sensitive,
                 std::vector<std::string> kinds) {
  return {id, name, unit, sensitive, std::move(kinds), false};
}

ProviderInfo catalogue(UsageTool tool) {
  const std::string name(usageToolName(tool));
  // The help always names the tool's default folder, wherever the environment points.
  const char* folder = tool == UsageTool::claude ? "~/.claude/projects" : "~/.codex/sessions";
  ProviderInfo info;
  info.id = std::string(usageToolId(tool));
  info.listing = tool == UsageTool::claude ? 0 : 1;
  info.name = name + " usage";
  info.connect = ConnectKind::localLogs;
  info.localTool = name;
  info.blurb = tool == UsageTool::claude
                   ? "Tokens in and out, cache tokens and estimated cost, by model and project"
                   : "Tokens and estimated cost by model, plus your limit windows";
  info.metrics = {
      metric("tokens", "Tokens", MetricUnit::tokens, false, {"total", "series", "limit"}),
      metric("cost", "Estimated cost", MetricUnit::currency, true, {"total", "series"}),
      metric("tokens_in", "Input tokens", MetricUnit::tokens, false, {"total", "series"}),
      metric("tokens_out", "Output tokens", MetricUnit::tokens, false, {"total", "series"}),
      metric("tokens_cache", "Cache tokens", MetricUnit::tokens, false, {"total", "series"}),
      metric("messages", "Requests", MetricUnit::count, false, {"total", "series"}),
  };
  info.dimensions = {
      {"models", "By model", {"tokens", "cost"}},
      {"projects", "By project", {"tokens", "cost"}},
  };
  info.limits = {1, std::nullopt, false};
  info.help =
      "Reads the session logs " + name + " keeps in " + folder +
      ". Nothing leaves this computer. Cost is an estimate at API prices; a subscription plan is not billed "
      "per token.";
  info.realtime = false;
  return info;
}

}  // namespace morvi::local

namespace morvi {

TokenUsageConnector::TokenUsageConnector(Tool tool) : tool_(tool), info_(local::catalogue(tool)) {}

std::vector<std::filesystem::path> TokenUsageConnector::roots(Tool tool) {
  return LogRoots::roots(tool);
}

bool TokenUsageConnector::available(Tool tool) {
  return LogRoots::available(tool);
}

std::vector<RemoteProject> TokenUsageConnector::listProjects(const FetchContext&) const {
  return {{"all", std::string(usageToolName(tool_)), "All sessions on this computer", {}}};
}

std::map<std::string, QueryResult> TokenUsageConnector::fetch(const ProjectRecord&,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  if (!ctx.settings.tokenAccess) {
    throw MorviError(MorviError::Kind::auth, "Allow Morvilane to read the usage logs first.");
  }
  if (!available(tool_)) {
    throw MorviError(MorviError::Kind::provider, std::string(usageToolName(tool_)) +
                                                     " has not written any session logs on this computer.");
  }
  Cache& cache = *ctx.cache;
  const auto scan = UsageScanner(tool_, cache).scan(scanBudget, ctx.now, ctx.stop);
  const TimeZone tz = Days::currentZone();
  std::map<std::string, QueryResult> results;
  for (const Query& query : queries) {
    results.insert_or_assign(query.key(),
                             LocalUsageAnswers::answer(info_, tool_, query, cache, ctx.now, tz, scan));
  }
  return results;
}

}  // namespace morvi
