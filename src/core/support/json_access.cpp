#include "core/support/json_access.h"

#include <algorithm>

#include "core/model/morvi_error.h"
#include "core/support/numbers.h"

namespace morvi::JsonAccess {
namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

[[noreturn]] void unexpectedShape() {
  throw MorviError(MorviError::Kind::provider, "The provider sent an unexpected reply.");
}

bool isObject(const Json& item) {
  return item.is_object();
}

}  // namespace

const Json* dict(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return Numbers::finite(value->get<double>());
  if (value->is_string()) return Numbers::finite(Numbers::parseDoubleC(value->get_ref<const std::string&>()));
  return std::nullopt;
}

std::vector<std::reference_wrapper<const Json>> array(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_array()) return {};
  if (!std::all_of(value->begin(), value->end(), isObject)) return {};
  return {value->begin(), value->end()};
}

std::optional<std::string> string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

const Json* checkedDict(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value != nullptr && !value->is_object()) unexpectedShape();
  return value;
}

std::vector<std::reference_wrapper<const Json>> checkedArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_array() || !std::all_of(value->begin(), value->end(), isObject)) unexpectedShape();
  return {value->begin(), value->end()};
}

std::optional<double> checkedNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_number() || value->is_boolean()) return number(object, key);
  if (!value->is_string()) unexpectedShape();
  const auto read = Numbers::parseDoubleC(value->get_ref<const std::string&>());
  if (!read) unexpectedShape();
  return Numbers::finite(*read);
}

std::optional<std::string> checkedString(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) unexpectedShape();
  return value->get<std::string>();
}

}  // namespace morvi::JsonAccess
