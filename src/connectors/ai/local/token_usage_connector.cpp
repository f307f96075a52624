#include "connectors/ai/local/token_usage_connector.h"

#include "connectors/ai/local/claude_catalogue.h"
#include "connectors/ai/local/codex_catalogue.h"
#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/log_roots.h"
#include "connectors/ai/local/usage_scanner.h"
#include "connectors/shared/catalogue.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"

namespace morvi {

TokenUsageConnector::TokenUsageConnector(Tool tool)
    : tool_(tool),
      info_(readCatalogue(tool == Tool::claude ? catalogue_text::claude : catalogue_text::codex)) {}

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
