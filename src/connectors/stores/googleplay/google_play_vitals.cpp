#include <charconv>
#include <cstdio>

#include "connectors/shared/pager.h"
#include "connectors/stores/googleplay/google_play_api.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::googleplay {

constexpr const char* kReportingZone = "America/Los_Angeles";
constexpr int kPageSize = 10000;

// A base-10 integer, 0 for anything else (an overflowing one included).
int64_t integerOr0(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The newest day the API has finished: the latest end of its first daily freshness.
std::optional<std::string> newestFinishedDay(const Json& reply) {
  const Json* info = JsonAccess::dict(reply, "freshnessInfo");
  if (info == nullptr) return std::nullopt;
  for (const Json& freshness : JsonAccess::array(*info, "freshnesses")) {
    if (JsonAccess::string(freshness, "aggregationPeriod") != "DAILY") continue;
    return dayString(JsonAccess::dict(freshness, "latestEndTime"));
  }
  return std::nullopt;
}

std::optional<VitalsRow> vitalsRow(const Json& row) {
  auto day = dayString(JsonAccess::dict(row, "startTime"));
  if (!day) return std::nullopt;
  VitalsRow out{.day = std::move(*day), .label = {}, .values = {}};
  for (const Json& metric : JsonAccess::array(row, "metrics")) {
    const auto name = JsonAccess::string(metric, "metric");
    const Json* decimal = JsonAccess::dict(metric, "decimalValue");
    const auto value = decimal ? JsonAccess::number(*decimal, "value") : std::nullopt;
    if (name && value) out.values[*name] = *value;
  }
  const auto dimensions = JsonAccess::array(row, "dimensions");
  if (!dimensions.empty()) {
    const Json& first = dimensions.front();
    out.label = JsonAccess::string(first, "stringValue")
                    .value_or(JsonAccess::string(first, "int64Value").value_or(""));
  }
  return out;
}

Json civil(std::string_view day) {
  std::vector<int64_t> pieces;
  size_t begin = 0;
  for (size_t i = 0; i <= day.size(); ++i) {
    if (i < day.size() && day[i] != '-') continue;
    if (i > begin) pieces.push_back(integerOr0(day.substr(begin, i - begin)));
    begin = i + 1;
  }
  pieces.resize(std::max<size_t>(pieces.size(), 3), 0);
  return {
      {"year", pieces[0]}, {"month", pieces[1]}, {"day", pieces[2]}, {"timeZone", {{"id", kReportingZone}}}};
}

std::optional<std::string> dayString(const Json* object) {
  if (object == nullptr) return std::nullopt;
  const auto whole = [&](const char* key) -> std::optional<int64_t> {
    const auto number = JsonAccess::number(*object, key);
    return number ? Numbers::toInt64(*number) : std::nullopt;
  };
  const auto year = whole("year");
  const auto month = whole("month");
  const auto day = whole("day");
  if (!year || !month || !day || *year <= 0) return std::nullopt;
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(*year),
                static_cast<long long>(*month), static_cast<long long>(*day));
  return std::string(text);
}

std::vector<VitalsRow> vitals(const std::string& set, const std::string& package,
                              const ServiceAccount& account, const std::vector<std::string>& metrics,
                              const std::vector<std::string>& dimensions, const std::string& from,
                              const std::string& to, std::stop_token stop) {
  const std::string address = std::string(kReporting) + "/v1beta1/apps/" + HTTP::encode(package) + "/" + set;
  const Json freshness = call(account, "GET", address, {}, std::nullopt, stop).object();
  const auto newest = newestFinishedDay(freshness);
  const std::string end = newest && *newest < to ? *newest : to;
  std::vector<VitalsRow> rows;
  if (!(from < end)) return rows;
  Json body = {
      {"timelineSpec", {{"aggregationPeriod", "DAILY"}, {"startTime", civil(from)}, {"endTime", civil(end)}}},
      {"metrics", metrics},
      {"pageSize", kPageSize}};
  if (!dimensions.empty()) body["dimensions"] = dimensions;
  readPages(
      {.by = PageBy::cursor, .param = "pageToken", .maxPages = kMaxPages},
      [&](const std::string&, const QueryItems& query) {
        // The service takes the page token in the request body.
        if (!query.empty()) body["pageToken"] = query.back().second;
        return call(account, "POST", address + ":query", {}, body, stop).object();
      },
      [&](const Json& reply) {
        for (const Json& row : JsonAccess::array(reply, "rows")) {
          if (auto read = vitalsRow(row)) rows.push_back(std::move(*read));
        }
        return PageStep::to(JsonAccess::string(reply, "nextPageToken"));
      });
  return rows;
}

}  // namespace morvi::googleplay
