#include "core/model/query.h"

#include <functional>

namespace morvi {
namespace {

constexpr std::array<std::string_view, 5> kKindNames{"total", "series", "realtime", "list", "limit"};

}  // namespace

std::string_view queryKindName(QueryKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

std::optional<QueryKind> queryKindFromName(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<QueryKind>(i);
  }
  return std::nullopt;
}

bool Query::isKnownRange(std::string_view range) {
  for (const auto known : ranges) {
    if (known == range) return true;
  }
  return false;
}

int Query::daysOf(std::string_view range) {
  if (range == "today" || range == "yesterday") return 1;
  if (range == "7d") return 7;
  if (range == "28d") return 28;
  if (range == "30d") return 30;
  if (range == "90d") return 90;
  return 7;
}

std::string Query::key() const {
  std::string key;
  key.reserve(projectId.size() + metric.size() + range.size() + 16);
  key.append(projectId).append("|").append(metric).append("|").append(queryKindName(kind));
  key.append("|").append(range).append("|").append(dimension.value_or(""));
  return key;
}

OrderedJson Query::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["projectId"] = projectId;
  json["metric"] = metric;
  json["kind"] = queryKindName(kind);
  json["range"] = range;
  JsonCodec::putOptional(json, "dimension", dimension);
  return json;
}

Query Query::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "query");
  Query query;
  query.projectId = JsonCodec::requireString(json, "projectId");
  query.metric = JsonCodec::requireString(json, "metric");
  const auto kind = queryKindFromName(JsonCodec::requireString(json, "kind"));
  if (!kind) throw DecodeError("unknown query kind");
  query.kind = *kind;
  query.range = JsonCodec::requireString(json, "range");
  query.dimension = JsonCodec::optionalString(json, "dimension");
  return query;
}

size_t QueryHash::operator()(const Query& query) const {
  std::hash<std::string_view> text;
  size_t seed = 0;
  auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(text(query.projectId));
  mix(text(query.metric));
  mix(static_cast<size_t>(query.kind));
  mix(text(query.range));
  mix(query.dimension.has_value());
  if (query.dimension) mix(text(*query.dimension));
  return seed;
}

}  // namespace morvi
