/*
 * Flattens dashboards' JSON into one list of queries without duplicates. The enabled project ids
 * are gathered first; then each named dashboard goes through widgetsOf and each of its widgets
 * through widgetQueries, whose null or empty optional makes the loop skip just that part.
 */
#include "core/storage/dashboard_queries.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace morvi {
namespace {

std::optional<std::vector<Query>> widgetQueries(const Json& widget) {
  const auto member = widget.find("queries");
  if (member == widget.end() || !member->is_array()) return std::nullopt;
  std::vector<Query> queries;
  queries.reserve(member->size());
  try {
    // One item that fails to decode discards those decoded before it, so a widget gives its whole
    // list or nothing.
    for (const auto& item : *member) queries.push_back(Query::fromJson(item));
  } catch (const DecodeError&) {
    return std::nullopt;
  }
  return queries;
}

const Json* widgetsOf(const Json& dashboard) {
  if (!dashboard.is_object()) return nullptr;
  const auto widgets = dashboard.find("widgets");
  if (widgets == dashboard.end() || !widgets->is_array()) return nullptr;
  const bool allObjects =
      std::all_of(widgets->begin(), widgets->end(), [](const Json& widget) { return widget.is_object(); });
  // Points into the caller's dashboards map, so no JSON is copied and the map must outlive the
  // pointer.
  return allObjects ? &*widgets : nullptr;
}

}  // namespace

std::vector<Query> dashboardQueries(const std::map<std::string, Json>& dashboards,
                                    const std::vector<std::string>& dashboardIds,
                                    const std::vector<ProjectRecord>& projects) {
  std::unordered_set<std::string> enabled;
  for (const auto& project : projects) {
    if (project.enabled) enabled.insert(project.id);
  }

  std::vector<Query> result;
  std::unordered_set<std::string> seenKeys;
  for (const auto& id : dashboardIds) {
    const auto dashboard = dashboards.find(id);
    if (dashboard == dashboards.end()) continue;
    const Json* widgets = widgetsOf(dashboard->second);
    if (widgets == nullptr) continue;
    for (const auto& widget : *widgets) {
      const auto queries = widgetQueries(widget);
      if (!queries) continue;
      for (const auto& query : *queries) {
        if (!enabled.contains(query.projectId) || !Query::isKnownRange(query.range)) continue;
        // Only queries that passed the filter claim a key; keys A, B, A yield A, B.
        if (seenKeys.insert(query.key()).second) result.push_back(query);
      }
    }
  }
  return result;
}

}  // namespace morvi
