#include "connectors/ops/cloudflare/cloudflare_days.h"

#include <algorithm>

#include "connectors/ops/cloudflare/cloudflare_graphql.h"
#include "connectors/shared/day_book.h"
#include "core/support/json_access.h"

namespace morvi::cloudflare {

// A figure of the reply: a JSON number or a text that is wholly a number; 0 otherwise.
double figure(const Json& object, std::string_view key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_boolean()) return 0;
  return JsonAccess::number(object, key).value_or(0);
}

std::optional<std::pair<std::string, Day>> record(const Json& row, bool countries) {
  const Json* dimensions = JsonAccess::dict(row, "dimensions");
  const Json* sum = JsonAccess::dict(row, "sum");
  std::optional<std::string> date = dimensions ? JsonAccess::string(*dimensions, "date") : std::nullopt;
  if (!date || !sum) return std::nullopt;
  Day day{.requests = figure(*sum, "requests"),
          .pageviews = figure(*sum, "pageViews"),
          .cached = figure(*sum, "cachedRequests"),
          .bytes = figure(*sum, "bytes"),
          .threats = figure(*sum, "threats")};
  if (const Json* uniq = JsonAccess::dict(row, "uniq")) day.uniques = figure(*uniq, "uniques");
  if (countries) {
    for (const Json& country : JsonAccess::array(*sum, "countryMap")) {
      if (std::optional<std::string> name = JsonAccess::string(country, "clientCountryName")) {
        day.countries[*name] = {figure(country, "requests"), figure(country, "threats"),
                                figure(country, "bytes")};
      }
    }
  }
  return std::pair{std::move(*date), std::move(day)};
}

std::string chunkQuery(const Span& span, double start, double end) {
  return "{ viewer { zones(filter: {zoneTag: \"" + span.zoneTag +
         "\"}) { httpRequests1dGroups(limit: " + std::to_string(span.chunkDays) +
         ", orderBy: [date_ASC], filter: {date_geq: \"" + utcDayKey(start) + "\", date_leq: \"" +
         utcDayKey(end) + "\"}) { dimensions { date } sum { requests pageViews cachedRequests bytes threats" +
         (span.countries ? " countryMap { clientCountryName requests threats bytes }" : "") +
         " } uniq { uniques } } } } }";
}

Loaded load(const Span& span, double from) {
  Loaded loaded;
  // The plan limits that set the chunk are bounded far below int's range.
  const int chunk = static_cast<int>(span.chunkDays);
  for (double start = from; start <= span.last;) {
    const double end = std::min(utcDayAfter(start, chunk - 1), span.last);
    GraphQLReply reply = graphql(span.token, chunkQuery(span, start, end), span.stop);
    if (!reply.errors.empty()) {
      loaded.errors = std::move(reply.errors);
      return loaded;
    }
    if (reply.zone) {
      for (const Json& row : JsonAccess::array(*reply.zone, "httpRequests1dGroups")) {
        if (auto day = record(row, span.countries)) loaded.days[day->first] = std::move(day->second);
      }
    }
    const double next = utcDayAfter(end, 1);
    if (next <= start) break;  // the calendar ran out
    start = next;
  }
  return loaded;
}

bool isLimit(const std::vector<std::string>& errors) {
  return std::ranges::any_of(errors, [](const std::string& error) {
    return error.find("older than") != std::string::npos ||
           error.find("time range is too large") != std::string::npos;
  });
}

std::vector<Day> slice(const Traffic& days, double first, int count) {
  std::vector<Day> picked;
  for (int i = 0; i < count; ++i) {
    const auto found = days.find(utcDayKey(utcDayAfter(first, i)));
    if (found != days.end()) picked.push_back(found->second);
  }
  return picked;
}

}  // namespace morvi::cloudflare
