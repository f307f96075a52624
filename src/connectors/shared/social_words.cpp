#include "connectors/shared/social_words.h"

namespace morvi::Social {

std::vector<std::string> words(const std::optional<std::string_view>& text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string current;
  for (const char c : *text) {
    if (c == ',' || c == ' ' || c == '\n' || c == '\t') {
      if (!current.empty()) names.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

}  // namespace morvi::Social
