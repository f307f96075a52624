#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvi::CountryNames {

// The English (United States) name the locale data gives a region code: two upper-case letters or
// three digits. None for any other text and for a code the data has no name for.
std::optional<std::string> english(std::string_view code);

}  // namespace morvi::CountryNames
