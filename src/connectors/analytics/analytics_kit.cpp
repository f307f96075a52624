#include "connectors/analytics/analytics_kit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>

#include "connectors/shared/country_names.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/top_rows.h"
#include "core/model/possible_figures.h"
#include "core/support/days.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::AnalyticsKit {
namespace {

constexpr size_t kMaxRows = 12;

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

}  // namespace

std::optional<double> num(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return Numbers::finite(value->get<double>());
  if (value->is_string()) return Numbers::finite(Numbers::parseDoubleC(value->get_ref<const std::string&>()));
  return std::nullopt;
}

std::string country(std::string_view code) {
  if (code.empty()) return "Unknown";
  if (code.size() != 2) return std::string(code);
  std::string upper(code);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (auto name = CountryNames::english(upper)) return std::move(*name);
  return upper;
}

std::optional<std::string> day(std::string_view text) {
  const TimeZone tz = Days::currentZone();
  if (text.find('T') != std::string_view::npos &&
      (text.ends_with('Z') || text.find('+') != std::string_view::npos)) {
    if (const auto instant = internetTime(text)) {
      std::string key = Days::string(*instant, tz);
      if (!key.empty()) return key;
    }
  }
  const std::string_view head = text.substr(0, 10);
  if (!Days::date(head, tz)) return std::nullopt;
  return std::string(head);
}

bool supported(const Query& query, const ProviderInfo& info) {
  if (query.kind == QueryKind::list) {
    if (!query.dimension) return false;
    const auto dimension = std::ranges::find_if(
        info.dimensions, [&](const DimensionDef& d) { return d.id == *query.dimension; });
    return dimension != info.dimensions.end() && contains(dimension->metrics, query.metric);
  }
  const auto metric =
      std::ranges::find_if(info.metrics, [&](const MetricDef& m) { return m.id == query.metric; });
  return metric != info.metrics.end() && contains(metric->kinds, queryKindName(query.kind));
}

QueryResult series(const DayMap& byDay, std::string_view range, MetricUnit unit, bool additive, double now) {
  const TimeZone tz = Days::currentZone();
  const DayWindow window = Days::windows(range, now, tz);
  QueryResult result;
  result.series = SeriesMath::points(byDay, window.start, window.days, tz);
  const bool any = std::ranges::any_of(*result.series, [](const Point& point) { return point.v != 0; });
  result.status = any ? "ok" : "empty";
  // A sum of huge figures can overflow; `checked` turns such a sum into a failure.
  if (additive) result.value = SeriesMath::sum(byDay, window.start, window.days, tz);
  result.unit = unit;
  result.asOf = now;
  return result;
}

std::optional<double> mean(const DayMap& byDay, double start, int days) {
  double sum = 0;
  int count = 0;
  for (const Point& point : SeriesMath::points(byDay, start, days, Days::currentZone())) {
    if (point.v > 0) {
      sum += point.v;
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return Numbers::finite(sum / count);
}

QueryResult rows(std::vector<Row> rows, MetricUnit unit, double now, std::optional<std::string> note) {
  rows = topRows(std::move(rows), {.cap = kMaxRows, .ties = RowTies::asListed, .positiveOnly = true});
  QueryResult result;
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  result.unit = unit;
  result.note = std::move(note);
  result.asOf = now;
  return result;
}

std::vector<Query> offered(const std::vector<Query>& queries, const ProviderInfo& info) {
  std::vector<Query> kept;
  std::ranges::copy_if(queries, std::back_inserter(kept),
                       [&info](const Query& query) { return supported(query, info); });
  return kept;
}

std::map<std::string, std::vector<Query>> byRange(const std::vector<Query>& queries, QueryKind kind) {
  std::map<std::string, std::vector<Query>> groups;
  for (const Query& query : queries) {
    if (query.kind == kind) groups[query.range].push_back(query);
  }
  return groups;
}

QueryResult total(double value, std::optional<double> previous, MetricUnit unit, double now) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.previous = previous;
  result.unit = unit;
  result.asOf = now;
  return result;
}

std::vector<Query> ofKind(const std::vector<Query>& queries, QueryKind kind) {
  std::vector<Query> kept;
  std::ranges::copy_if(queries, std::back_inserter(kept),
                       [kind](const Query& query) { return query.kind == kind; });
  return kept;
}

QueryResult live(double value, std::string note, double now) {
  QueryResult result = total(value, std::nullopt, MetricUnit::count, now);
  result.note = std::move(note);
  return result;
}

MetricUnit unit(const ProviderInfo& info, std::string_view metric) {
  const auto found = std::ranges::find_if(info.metrics, [&](const MetricDef& m) { return m.id == metric; });
  return found == info.metrics.end() ? MetricUnit::count : found->unit;
}

QueryResult checked(QueryResult result, std::string_view service) {
  if (hasPossibleFigures(result)) return result;
  return QueryResult::failed(std::string(service) + " sent a figure that cannot be right.", result.unit,
                             result.asOf);
}

std::string label(std::string raw, Breakdown breakdown) {
  if (breakdown == Breakdown::country) return country(raw);
  if (!raw.empty()) return raw;
  return breakdown == Breakdown::referrer ? "Direct" : "(none)";
}

std::vector<Json> objects(Json reply) {
  if (!reply.is_array() || !std::ranges::all_of(reply, [](const Json& entry) { return entry.is_object(); })) {
    return {};
  }
  return std::vector<Json>(std::make_move_iterator(reply.begin()), std::make_move_iterator(reply.end()));
}

QueryResult topList(const std::vector<Json>& entries, std::string_view valueKey, std::string_view labelKey,
                    Breakdown breakdown, double now) {
  std::vector<Row> answer;
  for (const Json& entry : entries) {
    const auto value = JsonAccess::number(entry, valueKey);
    if (!value) continue;
    answer.push_back(
        {.label = label(JsonAccess::string(entry, labelKey).value_or(""), breakdown), .value = *value});
  }
  return rows(std::move(answer), MetricUnit::count, now, std::nullopt);
}

std::string region(std::string_view text) {
  return HTTPAscii::lower(FormFields::trimBlanks(text));
}

std::string dayKey(double instant) {
  return Days::string(instant, Days::currentZone());
}

}  // namespace morvi::AnalyticsKit
