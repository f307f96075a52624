#include "core/support/json_codec.h"

#include <bitset>
#include <cmath>

#include "core/support/numbers.h"

namespace morvi::JsonCodec {
namespace {

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
  throw DecodeError("key \"" + std::string(key) + "\": " + std::string(problem));
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) throw DecodeError("not an object");
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

const Json& required(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr) fail(key, "missing");
  return *value;
}

double numberOf(const Json& value, const char* key) {
  if (!value.is_number()) fail(key, "not a number");
  const double number = value.get<double>();
  if (!std::isfinite(number)) fail(key, "not finite");
  return number;
}

int64_t integerOf(const Json& value, const char* key) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      fail(key, "out of range");
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    if (const auto whole = Numbers::wholeToInt64(value.get<double>())) return *whole;
    fail(key, "not a whole number");
  }
  fail(key, "not an integer");
}

template <typename J>
bool hasNonFinite(const J& value) {
  if (value.is_number_float()) return !std::isfinite(value.template get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (hasNonFinite(item)) return true;
    }
  }
  return false;
}

}  // namespace

bool exceedsLimits(std::string_view text) {
  // What each part of a text becomes once parsed, in units of one JSON value (16 bytes).
  constexpr size_t kArrayWeight = 2;    // the array's own block
  constexpr size_t kObjectWeight = 4;   // the object's own block
  constexpr size_t kElementWeight = 2;  // an array's slot and the room its growth leaves spare
  constexpr size_t kMemberWeight = 6;   // an object's member: its node, key and value
  constexpr size_t kTextWeight = 3;     // a text value's own block
  // A text's characters past the few kept in place take blocks of their own.
  constexpr size_t kUnit = 16;
  constexpr size_t kInlineText = 15;
  std::bitset<kMaxDepth + 1> inObject;  // by depth: whether the container open there is an object
  size_t weight = 1;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  bool keyNext = false;
  size_t length = 0;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        if (length > kInlineText) weight += (length + kUnit) / kUnit;
      }
      ++length;
    } else if (c == '"') {
      length = 0;
      inString = true;
      if (!keyNext) weight += kTextWeight;
      keyNext = false;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
      inObject[depth] = c == '{';
      keyNext = c == '{';
      weight += c == '{' ? kObjectWeight : kArrayWeight + kElementWeight;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',' && depth > 0) {
      keyNext = inObject[depth];
      if (!keyNext) weight += kElementWeight;
    } else if (c == ':') {
      weight += kMemberWeight;
    } else {
      continue;
    }
    if (weight > kMaxWeight) return true;
  }
  return false;
}

std::optional<Json> parse(std::string_view text) {
  if (exceedsLimits(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const Json& requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) throw DecodeError(std::string(what) + " is not an object");
  return value;
}

std::string requireString(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_string()) fail(key, "not a string");
  return value.get<std::string>();
}

double requireNumber(const Json& object, const char* key) { return numberOf(required(object, key), key); }

bool requireBool(const Json& object, const char* key) {
  const Json& value = required(object, key);
  if (!value.is_boolean()) fail(key, "not a boolean");
  return value.get<bool>();
}

int64_t requireInteger(const Json& object, const char* key) { return integerOf(required(object, key), key); }

StringMap requireStringMap(const Json& object, const char* key) {
  const Json& value = required(object, key);
  auto map = asStringMap(value);
  if (!map) fail(key, "not an object of strings");
  return *map;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) fail(key, "not a string");
  return value->get<std::string>();
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return numberOf(*value, key);
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) fail(key, "not a boolean");
  return value->get<bool>();
}

std::optional<int64_t> optionalInteger(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return integerOf(*value, key);
}

std::optional<StringMap> asStringMap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  StringMap map;
  for (const auto& [k, v] : value.items()) {
    if (!v.is_string()) return std::nullopt;
    map.emplace(k, v.get<std::string>());
  }
  return map;
}

void putOptional(OrderedJson& object, const char* key, const std::optional<double>& value) {
  if (value && std::isfinite(*value)) object[key] = *value;
}

void putOptional(OrderedJson& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

void putOptional(OrderedJson& object, const char* key, const std::optional<bool>& value) {
  if (value) object[key] = *value;
}

void putOptional(OrderedJson& object, const char* key, const std::optional<int64_t>& value) {
  if (value) object[key] = *value;
}

void putNumber(OrderedJson& object, const char* key, double value) {
  if (std::isfinite(value)) object[key] = value;
}

std::string dumpStored(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string dumpStored(const OrderedJson& value) {
  // Converting to the sorted-key form sorts every nested object too.
  return dumpStored(Json::parse(dumpCompact(value)));
}

std::string dumpCompact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dumpCompact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

bool containsNonFinite(const Json& value) { return hasNonFinite(value); }
bool containsNonFinite(const OrderedJson& value) { return hasNonFinite(value); }

}  // namespace morvi::JsonCodec
