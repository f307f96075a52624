#include "connectors/shared/comma_list.h"

#include <algorithm>

namespace morvi::CommaList {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) pieces.emplace_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return pieces;
}

}  // namespace morvi::CommaList
