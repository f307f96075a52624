#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvi::Social {

// The names of a list field of a connect form, in order: the text is cut at every comma, blank,
// line feed and tab, and empty pieces are dropped. Nothing else is trimmed and letter case is kept.
// An absent or empty text gives no names.
std::vector<std::string> words(const std::optional<std::string_view>& text);

}  // namespace morvi::Social
