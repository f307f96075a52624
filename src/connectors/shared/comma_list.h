#pragma once

// Lists kept as one text: in source metadata, or sent as one request item.

#include <string>
#include <string_view>
#include <vector>

namespace morvi::CommaList {

// Items joined with "," and nothing else.
std::string joined(const std::vector<std::string>& items);

// A list kept with `joined` (or granted by a service the same way), split at "," with empty pieces
// dropped; the pieces are not trimmed.
std::vector<std::string> split(std::string_view text);

}  // namespace morvi::CommaList
