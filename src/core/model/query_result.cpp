#include "core/model/query_result.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace morvi {
namespace {

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Missing or null → nullptr; present and not an array → DecodeError.
const Json* optionalArray(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw DecodeError("key \"" + std::string(key) + "\": not an array");
  return &*it;
}

template <typename T>
std::optional<std::vector<T>> decodeList(const Json& object, const char* key) {
  const Json* array = optionalArray(object, key);
  if (array == nullptr) return std::nullopt;
  std::vector<T> items;
  items.reserve(array->size());
  for (const auto& item : *array) items.push_back(T::fromJson(item));
  return items;
}

// Points and rows carrying a non-finite number have no place in a document: they are skipped.
template <typename T>
void putList(OrderedJson& object, const char* key, const std::optional<std::vector<T>>& items) {
  if (!items) return;
  OrderedJson array = OrderedJson::array();
  auto& elements = array.get_ref<OrderedJson::array_t&>();
  elements.reserve(items->size());
  for (const auto& item : *items) {
    if constexpr (requires { item.isFinite(); }) {
      if (!item.isFinite()) continue;
    }
    elements.push_back(item.toJson());
  }
  object[key] = std::move(array);
}

}  // namespace

bool Point::isFinite() const {
  return std::isfinite(t) && std::isfinite(v);
}

OrderedJson Point::toJson() const {
  OrderedJson json = OrderedJson::object();
  JsonCodec::putNumber(json, "t", t);
  JsonCodec::putNumber(json, "v", v);
  return json;
}

Point Point::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "point");
  return Point{JsonCodec::requireNumber(json, "t"), JsonCodec::requireNumber(json, "v")};
}

bool Row::isFinite() const {
  return std::isfinite(value);
}

OrderedJson Row::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["label"] = label;
  JsonCodec::putNumber(json, "value", value);
  JsonCodec::putOptional(json, "extra", extra);
  return json;
}

Row Row::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "row");
  Row row;
  row.label = JsonCodec::requireString(json, "label");
  row.value = JsonCodec::requireNumber(json, "value");
  row.extra = JsonCodec::optionalString(json, "extra");
  return row;
}

QueryResult QueryResult::failed(std::string message, MetricUnit unit) {
  return failed(std::move(message), unit, secondsNow());
}

QueryResult QueryResult::failed(std::string message, MetricUnit unit, double asOf) {
  QueryResult result;
  result.status = "error";
  result.unit = unit;
  result.asOf = asOf;
  result.error = std::move(message);
  return result;
}

QueryResult QueryResult::empty(MetricUnit unit) {
  return empty(unit, secondsNow());
}

QueryResult QueryResult::empty(MetricUnit unit, double asOf) {
  QueryResult result;
  result.status = "empty";
  result.unit = unit;
  result.asOf = asOf;
  return result;
}

OrderedJson QueryResult::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["status"] = status;
  JsonCodec::putOptional(json, "value", value);
  JsonCodec::putOptional(json, "previous", previous);
  putList(json, "series", series);
  putList(json, "rows", rows);
  putList(json, "limits", limits);
  json["unit"] = metricUnitName(unit);
  JsonCodec::putOptional(json, "currency", currency);
  json["asOf"] = std::isfinite(asOf) ? asOf : 0.0;
  JsonCodec::putOptional(json, "dataDate", dataDate);
  JsonCodec::putOptional(json, "error", error);
  JsonCodec::putOptional(json, "note", note);
  JsonCodec::putOptional(json, "stale", stale);
  return json;
}

QueryResult QueryResult::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "query result");
  QueryResult result;
  result.status = JsonCodec::requireString(json, "status");
  result.value = JsonCodec::optionalNumber(json, "value");
  result.previous = JsonCodec::optionalNumber(json, "previous");
  result.series = decodeList<Point>(json, "series");
  result.rows = decodeList<Row>(json, "rows");
  result.limits = decodeList<LimitWindow>(json, "limits");
  const auto unit = metricUnitFromName(JsonCodec::requireString(json, "unit"));
  if (!unit) throw DecodeError("unknown metric unit");
  result.unit = *unit;
  result.currency = JsonCodec::optionalString(json, "currency");
  result.asOf = JsonCodec::requireNumber(json, "asOf");
  result.dataDate = JsonCodec::optionalString(json, "dataDate");
  result.error = JsonCodec::optionalString(json, "error");
  result.note = JsonCodec::optionalString(json, "note");
  result.stale = JsonCodec::optionalBool(json, "stale");
  return result;
}

}  // namespace morvi
