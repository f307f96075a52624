#include "connectors/ai/local/token_usage_connector.h"

#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/log_roots.h"
#include "connectors/ai/local/usage_scanner.h"
#include "connectors/shared/metric_def.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"

namespace morvi::local {

ProviderInfo catalogue(UsageTool tool) {
  const std::string name(usageToolName(tool));
  // The help always names the tool's default folder, wherever the environment points.
  const char* folder = tool == UsageTool::claude ? "~/.claude/projects" : "~/.codex/sessions";
  return {
      .id = std::string(usageToolId(tool)),
      .name = name + " usage",
      .connect = ConnectKind::localLogs,
      .localTool = name,
      .listing = tool == UsageTool::claude ? 0 : 1,
      .blurb = tool == UsageTool::claude
                   ? "Tokens in and out, cache tokens and estimated cost, by model and project"
                   : "Tokens and estimated cost by model, plus your limit windows",
      .metrics =
          {
              metric("tokens", "Tokens", MetricUnit::tokens, {"total", "series", "limit"}),
              dailyMetric("cost", "Estimated cost", MetricUnit::currency, {.sensitive = true}),
              dailyMetric("tokens_in", "Input tokens", MetricUnit::tokens),
              dailyMetric("tokens_out", "Output tokens", MetricUnit::tokens),
              dailyMetric("tokens_cache", "Cache tokens", MetricUnit::tokens),
              dailyMetric("messages", "Requests"),
          },
      .dimensions =
          {
              {"models", "By model", {"tokens", "cost"}},
              {"projects", "By project", {"tokens", "cost"}},
          },
      .limits = {1, std::nullopt, false},
      .help = "Reads the session logs " + name + " keeps in " + folder +
              ". Nothing leaves this computer. Cost is an estimate at API prices; a subscription plan is not "
              "billed per token.",
  };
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
