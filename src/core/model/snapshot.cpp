#include "core/model/snapshot.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvi {
namespace {

double finiteOrZero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

// ---- tree form

// An ordered_json object looks up every key it is given, which makes building one from a large
// map quadratic. The map's keys are unique already, so the members are appended directly.
template <typename Value>
OrderedJson encodeMap(const std::map<std::string, Value>& map) {
  OrderedJson object = OrderedJson::object();
  auto& members = static_cast<OrderedJson::object_t::Container&>(object.get_ref<OrderedJson::object_t&>());
  members.reserve(map.size());
  for (const auto& [key, value] : map) members.emplace_back(key, value.toJson());
  return object;
}

template <typename Value>
std::map<std::string, Value> decodeMap(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) throw DecodeError("key \"" + std::string(key) + "\": missing");
  if (!it->is_object()) throw DecodeError("key \"" + std::string(key) + "\": not an object");
  std::map<std::string, Value> map;
  for (const auto& [name, value] : it->items()) map.emplace_hint(map.end(), name, Value::fromJson(value));
  return map;
}

// ---- text form: must write exactly the members the toJson() of each type writes, in its order.

// Bytes in a well-formed UTF-8 sequence at text[i]; when ill-formed, `length` is the maximal
// ill-formed prefix (at least 1), which becomes one U+FFFD.
bool wellFormedAt(std::string_view text, size_t i, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t continuation = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2;
    low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2;
    high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3;
    high = 0x8F;
  } else {
    length = 1;
    return false;
  }
  size_t k = 1;
  for (; k <= continuation && i + k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
  }
  length = k;
  return k == continuation + 1;
}

void writeString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t plain = i;
    while (plain < text.size()) {
      const auto byte = static_cast<unsigned char>(text[plain]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++plain;
    }
    out.append(text, i, plain - i);
    if (plain == text.size()) break;
    i = plain;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      size_t length = 0;
      if (wellFormedAt(text, i, length)) {
        out.append(text, i, length);
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
}

template <typename Number>
void writeNumber(std::string& out, Number value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Writes one object; member names are plain ASCII constants.
class ObjectText {
 public:
  explicit ObjectText(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectText() { out_.push_back('}'); }
  ObjectText(const ObjectText&) = delete;
  ObjectText& operator=(const ObjectText&) = delete;

  std::string& member(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(name);
    out_.append("\":");
    return out_;
  }
  void text(std::string_view name, std::string_view value) { writeString(member(name), value); }
  void number(std::string_view name, double value) {
    if (std::isfinite(value)) writeNumber(member(name), value);
  }
  void optional(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void optional(std::string_view name, const std::optional<double>& value) {
    if (value) number(name, *value);
  }
  void optional(std::string_view name, const std::optional<int64_t>& value) {
    if (value) writeNumber(member(name), *value);
  }
  void optional(std::string_view name, const std::optional<bool>& value) {
    if (value) member(name).append(*value ? "true" : "false");
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void writeValue(std::string& out, const Point& point) {
  ObjectText object(out);
  object.number("t", point.t);
  object.number("v", point.v);
}

void writeValue(std::string& out, const Row& row) {
  ObjectText object(out);
  object.text("label", row.label);
  object.number("value", row.value);
  object.optional("extra", row.extra);
}

void writeValue(std::string& out, const LimitWindow& window) {
  ObjectText object(out);
  object.text("name", window.name);
  object.optional("usedPercent", window.usedPercent);
  object.optional("resetsAt", window.resetsAt);
  object.optional("windowMinutes", window.windowMinutes);
  object.optional("tokens", window.tokens);
  object.optional("cost", window.cost);
}

template <typename T>
void writeList(ObjectText& object, std::string_view name, const std::optional<std::vector<T>>& items) {
  if (!items) return;
  std::string& out = object.member(name);
  out.push_back('[');
  bool first = true;
  for (const auto& item : *items) {
    if constexpr (requires { item.isFinite(); }) {
      if (!item.isFinite()) continue;
    }
    if (!first) out.push_back(',');
    first = false;
    writeValue(out, item);
  }
  out.push_back(']');
}

void writeValue(std::string& out, const QueryResult& result) {
  ObjectText object(out);
  object.text("status", result.status);
  object.optional("value", result.value);
  object.optional("previous", result.previous);
  writeList(object, "series", result.series);
  writeList(object, "rows", result.rows);
  writeList(object, "limits", result.limits);
  object.text("unit", metricUnitName(result.unit));
  object.optional("currency", result.currency);
  object.number("asOf", finiteOrZero(result.asOf));
  object.optional("dataDate", result.dataDate);
  object.optional("error", result.error);
  object.optional("note", result.note);
  object.optional("stale", result.stale);
}

void writeValue(std::string& out, const SourceStatus& status) {
  ObjectText object(out);
  object.text("state", status.state);
  object.optional("message", status.message);
  object.optional("lastFetch", status.lastFetch);
  object.optional("nextFetch", status.nextFetch);
  object.optional("limitedUntil", status.limitedUntil);
  object.optional("interval", status.interval);
}

template <typename Value>
void writeMap(std::string& out, const std::map<std::string, Value>& map) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.push_back(',');
    first = false;
    writeString(out, key);
    out.push_back(':');
    writeValue(out, value);
  }
  out.push_back('}');
}

}  // namespace

OrderedJson Snapshot::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["results"] = encodeMap(results);
  json["sources"] = encodeMap(sources);
  json["at"] = finiteOrZero(at);
  return json;
}

std::string Snapshot::toJsonText() const {
  std::string out;
  out.reserve(64 + results.size() * 160);
  {
    ObjectText object(out);
    writeMap(object.member("results"), results);
    writeMap(object.member("sources"), sources);
    object.number("at", finiteOrZero(at));
  }
  return out;
}

Snapshot Snapshot::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "snapshot");
  Snapshot snapshot;
  snapshot.results = decodeMap<QueryResult>(json, "results");
  snapshot.sources = decodeMap<SourceStatus>(json, "sources");
  snapshot.at = JsonCodec::requireNumber(json, "at");
  return snapshot;
}

}  // namespace morvi
