#include "connectors/launch/npm/npm_api.h"

#include <algorithm>

#include "core/model/morvi_error.h"

namespace morvi::npm {

constexpr size_t kMaxNameLength = 214;

// A scope or a bare name: a lower-case letter, digit, "~" or "-", then any of those, "." and "_".
bool isNamePart(std::string_view part) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '~' || c == '-' || c == '.' || c == '_';
  };
  return !part.empty() && part.front() != '.' && part.front() != '_' &&
         std::all_of(part.begin(), part.end(), allowed);
}

bool isName(std::string_view name) {
  if (name.size() > kMaxNameLength) return false;
  if (name.starts_with('@')) {
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos || !isNamePart(name.substr(1, slash - 1))) return false;
    name.remove_prefix(slash + 1);
  }
  return isNamePart(name);
}

void refuseName(const std::string& name) {
  throw MorviError(MorviError::Kind::invalid, name + " is not a valid npm package name.");
}

}  // namespace morvi::npm
