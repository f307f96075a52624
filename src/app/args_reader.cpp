#include "app/args_reader.h"

#include <cstdint>

#include "core/support/numbers.h"

namespace morvi::Args {

namespace {

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

}  // namespace

std::string text(const Json& args, std::string_view key) {
  return optionalText(args, key).value_or(std::string());
}

std::optional<std::string> optionalText(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

StringMap texts(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value == nullptr) return {};
  return JsonCodec::asStringMap(*value).value_or(StringMap{});
}

bool boolean(const Json& args, std::string_view key, bool fallback) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

double number(const Json& args, std::string_view key, double fallback) {
  return optionalNumber(args, key).value_or(fallback);
}

std::optional<double> optionalNumber(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return Numbers::finite(value->get<double>());
}

int64_t integer(const Json& args, std::string_view key, int64_t fallback) {
  return optionalInteger(args, key).value_or(fallback);
}

std::optional<int64_t> optionalInteger(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto whole = value->get<uint64_t>();
    if (whole > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(whole);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return Numbers::toInt64(value->get<double>());
}

Json object(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_object() ? *value : Json::object();
}

Json array(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  return value != nullptr && value->is_array() ? *value : Json::array();
}

}  // namespace morvi::Args
