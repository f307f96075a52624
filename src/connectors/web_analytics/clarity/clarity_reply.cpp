#include "connectors/web_analytics/clarity/clarity_reply.h"

#include <functional>
#include <optional>

#include "connectors/shared/top_rows.h"
#include "connectors/web_analytics/web_analytics_kit.h"
#include "core/support/json_access.h"

namespace morvi::clarity {

constexpr size_t kMaxRows = 12;

using Entries = std::vector<std::reference_wrapper<const Json>>;

// The entries of the first block of that name; empty when its "information" is no list of objects.
Entries all(const std::vector<Json>& blocks, std::string_view name) {
  for (const Json& block : blocks) {
    if (JsonAccess::string(block, "metricName") == name) return JsonAccess::array(block, "information");
  }
  return {};
}

std::optional<std::reference_wrapper<const Json>> first(const std::vector<Json>& blocks,
                                                        std::string_view name) {
  Entries entries = all(blocks, name);
  if (entries.empty()) return std::nullopt;
  return entries.front();
}

double count(const Json& entry, std::string_view field) {
  return JsonAccess::number(entry, field).value_or(0);
}

// Clarity's published export names some traffic figures differently from other descriptions of
// it; the published name wins when both are there.
double either(const Json& entry, std::string_view published, std::string_view other) {
  if (auto value = JsonAccess::number(entry, published)) return *value;
  return count(entry, other);
}

std::vector<Row> rows(const std::vector<Json>& blocks, std::string_view name, std::string_view labelField,
                      std::string_view valueField,
                      const std::function<std::string(const std::string&)>& label) {
  std::vector<Row> rows;
  for (const Json& entry : all(blocks, name)) {
    const auto text = JsonAccess::string(entry, labelField);
    if (!text) continue;
    rows.push_back({.label = label(*text), .value = count(entry, valueField)});
  }
  return topRows(std::move(rows), {.cap = kMaxRows, .ties = RowTies::asListed});
}

std::string pageLabel(const std::string& url) {
  std::string label = WebAnalyticsKit::pagePath(url).value_or(url);
  return label.empty() ? "/" : label;
}

std::string referrerLabel(const std::string& name) {
  if (auto host = WebAnalyticsKit::hostOf(name)) return *host;
  return name.empty() ? "Direct" : name;
}

Figures parse(const std::vector<Json>& blocks) {
  Figures figures;
  if (const auto traffic = first(blocks, "Traffic")) {
    figures.values["sessions"] = count(*traffic, "totalSessionCount");
    figures.values["users"] = either(*traffic, "distantUserCount", "distinctUserCount");
    figures.values["pages_per_session"] =
        either(*traffic, "PagesPerSessionPercentage", "pagesPerSessionPercentage");
  }
  if (const auto scroll = first(blocks, "ScrollDepth")) {
    figures.values["scroll_depth"] = count(*scroll, "averageScrollDepth");
  }
  if (const auto engagement = first(blocks, "EngagementTime")) {
    figures.values["active_time"] = count(*engagement, "activeTime");
  }
  for (const auto& [block, metric] :
       {std::pair{"RageClickCount", "rage_clicks"}, std::pair{"DeadClickCount", "dead_clicks"},
        std::pair{"QuickbackClick", "quickbacks"}, std::pair{"ScriptErrorCount", "script_errors"}}) {
    if (const auto entry = first(blocks, block)) {
      figures.values[metric] = count(*entry, "sessionsWithMetricPercentage");
    }
  }
  figures.lists["pages"] = rows(blocks, "PopularPages", "url", "visitsCount", pageLabel);
  figures.lists["countries"] =
      rows(blocks, "Country", "name", "sessionsCount", [](const std::string& name) { return name; });
  figures.lists["sources"] = rows(blocks, "ReferrerUrl", "name", "sessionsCount", referrerLabel);
  return figures;
}

}  // namespace morvi::clarity
