/*
 * Answers a set of previewed queries from the results the engine holds. Queries with an unknown
 * project or range are dropped, and the rest replace extraQueries_. Sources with a missing or
 * failed result go through refresh, then the answer is copied out of results_.
 */
#include <set>
#include <unordered_map>

#include "core/engine/engine.h"

namespace morvi {

std::map<std::string, QueryResult> Engine::fetch(const std::vector<Query>& queries) {
  std::unordered_map<std::string, std::string> sourceOfProject;
  for (const auto& project : parts_.store->projects()) sourceOfProject.try_emplace(project.id, project.sourceId);

  std::vector<Query> accepted;
  for (const auto& query : queries) {
    if (sourceOfProject.contains(query.projectId) && Query::isKnownRange(query.range)) accepted.push_back(query);
  }

  const double now = parts_.clock();
  std::set<std::string> sourceIds;
  {
    // Released before the refresh below, because a finishing fetch locks mutex_ itself.
    std::lock_guard lock(mutex_);
    // Each call names every figure the editor previews now: one it no longer shows is not read
    // again, nor kept in its source's refreshes.
    extraQueries_.clear();
    for (const auto& query : accepted) {
      const std::string key = query.key();
      extraQueries_.insert_or_assign(key, Extra{query, now});
      const auto held = results_.find(key);
      // A stale result kept after a failed read still has its earlier status, so it does not cause
      // another read here.
      if (held == results_.end() || held->second->status == "error") {
        sourceIds.insert(sourceOfProject.at(query.projectId));
      }
    }
  }

  if (!sourceIds.empty()) {
    std::vector<SourceRecord> sources;
    for (const auto& source : parts_.store->sources()) {
      if (sourceIds.contains(source.id)) sources.push_back(source);
    }
    refresh(sources, "detail", {});
  }

  std::map<std::string, QueryResult> answer;
  std::lock_guard lock(mutex_);
  for (const auto& query : accepted) {
    const std::string key = query.key();
    const auto held = results_.find(key);
    // A query that still has no result is left out of the answer, so callers must expect absent
    // keys.
    if (held != results_.end()) answer.insert_or_assign(key, *held->second);
  }
  return answer;
}

}  // namespace morvi
