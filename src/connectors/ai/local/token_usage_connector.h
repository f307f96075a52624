#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "connectors/ai/local/usage_tool.h"
#include "core/engine/connector.h"
#include "core/model/limit_window.h"
#include "core/storage/cache.h"

namespace morvi {

// The local usage sources "claude" and "codex": the session logs that Claude Code and Codex write
// on this computer, read without any account or network. A fetch first copies what the tool has
// written since the last fetch into the cache's usage table, then answers every query from there.
// The logs are only read, never written, and only while the settings allow it.
class TokenUsageConnector final : public Connector {
 public:
  using Tool = UsageTool;

  // The scan's share of one fetch, in seconds; older files wait for the next fetch.
  static constexpr double scanBudget = 12;

  explicit TokenUsageConnector(Tool tool);

  // The folders where the tool keeps its logs, whether they exist or not (see LogRoots::roots).
  static std::vector<std::filesystem::path> roots(Tool tool);
  // Whether something exists at one of those folders.
  static bool available(Tool tool);

  // Codex's usage-limit windows from the newest snapshot its logs gave (at most two, the primary
  // one first); none when the snapshot is missing, unreadable or 8 days old.
  static std::vector<LimitWindow> codexLimits(const Cache& cache, double now);
  // Claude Code's current 5-hour session, worked out from the stored usage events; none when no
  // session is running at `now`.
  static std::vector<LimitWindow> claudeBlock(const Cache& cache, double now);

  const ProviderInfo& info() const override { return info_; }
  // One project for all of the tool's sessions.
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  // Throws MorviError auth while the settings do not allow reading the logs, provider when the
  // tool has no log folder; every other problem becomes an answer.
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;

 private:
  Tool tool_;
  ProviderInfo info_;
};

}  // namespace morvi
