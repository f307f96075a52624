#pragma once

#include <optional>
#include <string_view>

namespace morvi::CountryNames {

// The English (United States) short name of an upper-case two-letter region code, none for a code
// without one.
std::optional<std::string_view> english(std::string_view code);

}  // namespace morvi::CountryNames
