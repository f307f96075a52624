#pragma once

// The notes of figures read to a size: a listing that stops at its cap while the service has more
// never gives its figure as the whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvi::CutNote {

// A figure of the present counted from the first `count` `items` only: "Counts the first 4,000
// active subscriptions only."
std::string firstOnly(int64_t count, std::string_view items);

// A figure of a period whose listing stopped after `count` `items`, `figure` naming what is
// partial: "More than 4,000 customers in this period; the count is partial."
std::string period(int64_t count, std::string_view items, std::string_view figure);

// `note` when `cut`, else none.
std::optional<std::string> when(bool cut, std::string note);

// Both notes, the first one first; none when neither is given.
std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& second);

}  // namespace morvi::CutNote
