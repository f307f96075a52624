#include "core/model/morvi_error.h"

#include <array>
#include <utility>

namespace morvi {
namespace {

constexpr std::array<std::pair<MorviError::Kind, std::string_view>, 5> kKindNames{{
    {MorviError::Kind::auth, "auth"},
    {MorviError::Kind::rateLimited, "rateLimited"},
    {MorviError::Kind::network, "network"},
    {MorviError::Kind::provider, "provider"},
    {MorviError::Kind::invalid, "invalid"},
}};

}  // namespace

MorviError::MorviError(Kind kind, std::string message, std::optional<double> retryAfter)
    : std::runtime_error(message), kind_(kind), message_(std::move(message)), retryAfter_(retryAfter) {}

std::string_view MorviError::kindName(Kind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "provider";
}

std::optional<MorviError::Kind> MorviError::kindFromName(std::string_view name) {
  for (const auto& [k, text] : kKindNames) {
    if (text == name) return k;
  }
  return std::nullopt;
}

}  // namespace morvi
