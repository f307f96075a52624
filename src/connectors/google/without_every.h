#pragma once

#include <string>
#include <string_view>

namespace morvi {

// The text with every occurrence of `piece` removed, left to right: how the Google services' resource
// names ("properties/123", "sc-domain:example.com") become the bare ids people know.
inline std::string withoutEvery(std::string text, std::string_view piece) {
  if (piece.empty()) return text;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
  return text;
}

}  // namespace morvi
