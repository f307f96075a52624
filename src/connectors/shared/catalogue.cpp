#include "connectors/shared/catalogue.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvi {
namespace catalogue {

void refuseUnknownKeys(const Json& object, std::string_view what,
                       std::initializer_list<std::string_view> known) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw DecodeError(std::string(what) + ": unknown key \"" + key + "\"");
  }
}

const Json& requireMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw DecodeError(std::string("key \"") + key + "\": missing");
  return *it;
}

std::vector<std::string> strings(const Json& object, const char* key, bool required) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) throw DecodeError(std::string("key \"") + key + "\": missing");
    return {};
  }
  if (!it->is_array()) throw DecodeError(std::string("key \"") + key + "\": not an array");
  std::vector<std::string> texts;
  for (const auto& item : *it) {
    if (!item.is_string()) throw DecodeError(std::string("key \"") + key + "\": not an array of strings");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// An array of entries read by `read`; an absent optional list is empty.
template <typename Read>
auto entries(const Json& object, const char* key, bool required, Read read) {
  std::vector<decltype(read(object))> items;
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) throw DecodeError(std::string("key \"") + key + "\": missing");
    return items;
  }
  if (!it->is_array()) throw DecodeError(std::string("key \"") + key + "\": not an array");
  for (const auto& item : *it) items.push_back(read(JsonCodec::requireObject(item, key)));
  return items;
}

// A percent metric says what it divides, for a share and a ratio may show different figures.
std::optional<PercentKind> percentKind(const Json& json, const MetricDef& metric) {
  const auto text = JsonCodec::optionalString(json, "percent");
  if (metric.unit != MetricUnit::percent) {
    if (text) throw DecodeError("metric " + metric.id + ": \"percent\" on a metric that is no percent");
    return std::nullopt;
  }
  if (!text)
    throw DecodeError("metric " + metric.id + ": a percent metric says \"percent\": \"share\" or \"ratio\"");
  if (*text == "share") return PercentKind::share;
  if (*text == "ratio") return PercentKind::ratio;
  throw DecodeError("metric " + metric.id + ": unknown percent \"" + *text + "\"");
}

MetricDef readMetric(const Json& json) {
  refuseUnknownKeys(json, "metric",
                    {"id", "name", "unit", "kinds", "sensitive", "lowerIsBetter", "percent", "net", "bytes"});
  MetricDef metric;
  metric.id = JsonCodec::requireString(json, "id");
  metric.name = JsonCodec::requireString(json, "name");
  if (const auto unit = JsonCodec::optionalString(json, "unit")) {
    const auto known = metricUnitFromName(*unit);
    if (!known) throw DecodeError("metric " + metric.id + ": unknown unit \"" + *unit + "\"");
    metric.unit = *known;
  }
  metric.kinds = strings(json, "kinds", true);
  metric.sensitive = JsonCodec::optionalBool(json, "sensitive").value_or(false);
  metric.lowerIsBetter = JsonCodec::optionalBool(json, "lowerIsBetter").value_or(false);
  metric.percent = percentKind(json, metric);
  metric.net = JsonCodec::optionalBool(json, "net").value_or(false);
  metric.bytes = JsonCodec::optionalBool(json, "bytes").value_or(false);
  if (metric.bytes && metric.unit != MetricUnit::count)
    throw DecodeError("metric " + metric.id + ": \"bytes\" on a metric that is no count");
  return metric;
}

DimensionDef readDimension(const Json& json) {
  refuseUnknownKeys(json, "dimension", {"id", "name", "metrics"});
  return {.id = JsonCodec::requireString(json, "id"),
          .name = JsonCodec::requireString(json, "name"),
          .metrics = strings(json, "metrics", true)};
}

ConnectField readField(const Json& json) {
  refuseUnknownKeys(json, "field", {"id", "label", "placeholder", "secret", "optional"});
  return {.id = JsonCodec::requireString(json, "id"),
          .label = JsonCodec::requireString(json, "label"),
          .placeholder = JsonCodec::optionalString(json, "placeholder").value_or(""),
          .secret = JsonCodec::optionalBool(json, "secret").value_or(false),
          .optional = JsonCodec::optionalBool(json, "optional").value_or(false)};
}

ProviderLimits readLimits(const Json& json) {
  JsonCodec::requireObject(json, "limits");
  refuseUnknownKeys(json, "limits", {"minIntervalMinutes", "dailyQuota", "daily"});
  return {.minIntervalMinutes = JsonCodec::requireInteger(json, "minIntervalMinutes"),
          .dailyQuota = JsonCodec::optionalInteger(json, "dailyQuota"),
          .daily = JsonCodec::optionalBool(json, "daily").value_or(false)};
}

ConnectKind connectKindNamed(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, ConnectKind>, 6> kNames{{
      {"key", ConnectKind::key},
      {"googleAccount", ConnectKind::googleAccount},
      {"googleSignIn", ConnectKind::googleSignIn},
      {"googleChannel", ConnectKind::googleChannel},
      {"localLogs", ConnectKind::localLogs},
      {"none", ConnectKind::none},
  }};
  for (const auto& [text, kind] : kNames) {
    if (text == name) return kind;
  }
  throw DecodeError("key \"connect\": unknown kind \"" + name + "\"");
}

}  // namespace catalogue

ProviderInfo readCatalogue(std::string_view text) {
  const auto parsed = JsonCodec::parse(text);
  if (!parsed) throw DecodeError("catalogue: not JSON");
  const Json& json = JsonCodec::requireObject(*parsed, "catalogue");
  catalogue::refuseUnknownKeys(json, "catalogue",
                               {"id", "name", "listing", "connect", "signInScopes", "localTool", "listsHosts",
                                "blurb", "metrics", "dimensions", "limits", "fields", "help"});
  ProviderInfo info;
  info.id = JsonCodec::requireString(json, "id");
  info.name = JsonCodec::requireString(json, "name");
  info.listing = static_cast<int>(JsonCodec::requireInteger(json, "listing"));
  info.connect = catalogue::connectKindNamed(JsonCodec::requireString(json, "connect"));
  info.signInScopes = catalogue::strings(json, "signInScopes", false);
  info.localTool = JsonCodec::optionalString(json, "localTool").value_or("");
  info.listsHosts = JsonCodec::optionalBool(json, "listsHosts").value_or(false);
  info.blurb = JsonCodec::requireString(json, "blurb");
  info.metrics = catalogue::entries(json, "metrics", true, catalogue::readMetric);
  info.dimensions = catalogue::entries(json, "dimensions", false, catalogue::readDimension);
  info.limits = catalogue::readLimits(catalogue::requireMember(json, "limits"));
  info.fields = catalogue::entries(json, "fields", false, catalogue::readField);
  info.help = JsonCodec::requireString(json, "help");
  info.realtime = info.anyMetricIsRealtime();
  return info;
}

}  // namespace morvi
