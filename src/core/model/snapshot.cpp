#include "core/model/snapshot.h"

#include <cmath>

#include "core/support/json_text.h"

namespace morvi {
namespace {

double finiteOrZero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

// ---- tree form

// An ordered_json object looks up every key it is given, which makes building one from a large
// map quadratic. The map's keys are unique already, so the members are appended directly.
template <typename Value, typename Encode>
OrderedJson encodeMap(const std::map<std::string, Value>& map, Encode encode) {
  OrderedJson object = OrderedJson::object();
  auto& members = static_cast<OrderedJson::object_t::Container&>(object.get_ref<OrderedJson::object_t&>());
  members.reserve(map.size());
  for (const auto& [key, value] : map) members.emplace_back(key, encode(value));
  return object;
}

template <typename Value, typename Decode>
std::map<std::string, Value> decodeMap(const Json& json, const char* key, Decode decode) {
  const auto it = json.find(key);
  if (it == json.end()) throw DecodeError("key \"" + std::string(key) + "\": missing");
  if (!it->is_object()) throw DecodeError("key \"" + std::string(key) + "\": not an object");
  std::map<std::string, Value> map;
  for (const auto& [name, value] : it->items()) map.emplace_hint(map.end(), name, decode(value));
  return map;
}

// ---- text form: must write exactly the members SourceStatus::toJson writes, in its order.

enum class TimeStamps { kept, zeroed };

void writeStatus(std::string& out, const SourceStatus& status, TimeStamps stamps) {
  JsonText::Object object(out);
  object.text("state", status.state);
  object.optional("message", status.message);
  if (stamps == TimeStamps::kept) {
    object.optional("lastFetch", status.lastFetch);
    object.optional("nextFetch", status.nextFetch);
  }
  object.optional("limitedUntil", status.limitedUntil);
  object.optional("interval", status.interval);
}

void writeSnapshot(const Snapshot& snapshot, TimeStamps stamps, std::string& out) {
  size_t size = 64 + snapshot.sources.size() * 160;
  for (const auto& [key, result] : snapshot.results) size += key.size() + result.text().size() + 4;
  out.clear();
  out.reserve(size);
  {
    JsonText::Object object(out);
    std::string& results = object.member("results");
    results.push_back('{');
    bool first = true;
    for (const auto& [key, result] : snapshot.results) {
      if (!first) results.push_back(',');
      first = false;
      JsonText::appendString(results, key);
      results.push_back(':');
      if (stamps == TimeStamps::kept) {
        results.append(result.text());
      } else {
        result.appendWithoutTimeStamp(results);
      }
    }
    results.push_back('}');

    std::string& sources = object.member("sources");
    sources.push_back('{');
    first = true;
    for (const auto& [id, status] : snapshot.sources) {
      if (!first) sources.push_back(',');
      first = false;
      JsonText::appendString(sources, id);
      sources.push_back(':');
      writeStatus(sources, status, stamps);
    }
    sources.push_back('}');

    object.number("at", stamps == TimeStamps::kept ? finiteOrZero(snapshot.at) : 0.0);
  }
}

}  // namespace

OrderedJson Snapshot::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["results"] = encodeMap(results, [](const EncodedResult& result) { return result->toJson(); });
  json["sources"] = encodeMap(sources, [](const SourceStatus& status) { return status.toJson(); });
  json["at"] = finiteOrZero(at);
  return json;
}

std::string Snapshot::toJsonText() const {
  std::string out;
  writeJsonText(out);
  return out;
}

std::string Snapshot::comparisonText() const {
  std::string out;
  writeComparisonText(out);
  return out;
}

void Snapshot::writeJsonText(std::string& out) const {
  writeSnapshot(*this, TimeStamps::kept, out);
}

void Snapshot::writeComparisonText(std::string& out) const {
  writeSnapshot(*this, TimeStamps::zeroed, out);
}

Snapshot Snapshot::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "snapshot");
  Snapshot snapshot;
  snapshot.results = decodeMap<EncodedResult>(json, "results", QueryResult::fromJson);
  snapshot.sources = decodeMap<SourceStatus>(json, "sources", SourceStatus::fromJson);
  snapshot.at = JsonCodec::requireNumber(json, "at");
  return snapshot;
}

}  // namespace morvi
