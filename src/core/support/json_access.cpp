#include "core/support/json_access.h"

#include <algorithm>

#include "core/support/numbers.h"

namespace morvi::JsonAccess {
namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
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
  if (!std::all_of(value->begin(), value->end(), [](const Json& item) { return item.is_object(); })) return {};
  return {value->begin(), value->end()};
}

std::optional<std::string> string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace morvi::JsonAccess
