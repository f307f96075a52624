#include "connectors/shared/form_fields.h"

#include <algorithm>

#include "core/model/morvi_error.h"
#include "core/support/white_space.h"

namespace morvi::FormFields {

std::string_view entry(const StringMap& map, std::string_view key) {
  const auto found = map.find(std::string(key));
  return found == map.end() ? std::string_view() : std::string_view(found->second);
}

std::string trimmed(const StringMap& fields, std::string_view id) {
  return std::string(WhiteSpace::trim(entry(fields, id)));
}

std::string filledIn(const StringMap& fields, std::string_view id, const char* missing) {
  std::string text = trimmed(fields, id);
  if (text.empty()) throw MorviError(MorviError::Kind::invalid, missing);
  return text;
}

std::vector<std::string> listItems(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\n') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::string joinedList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

std::vector<std::string> storedList(std::string_view text) {
  std::vector<std::string> items;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) items.emplace_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const std::string& required(const StringMap& map, const std::string& key, const char* missing) {
  const auto found = map.find(key);
  if (found == map.end()) throw MorviError(MorviError::Kind::auth, missing);
  return found->second;
}

}  // namespace morvi::FormFields
