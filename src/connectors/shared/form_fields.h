#pragma once

// Reading the text maps a connector is handed: connect forms, source metadata and secrets.

#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::FormFields {

// The entry of a form, metadata or secrets map, empty when missing.
std::string_view entry(const StringMap& map, std::string_view key);

// A connect form's field without white space or line breaks at either end, empty when missing.
std::string trimmed(const StringMap& fields, std::string_view id);

// The trimmed field, or MorviError invalid with the message `missing` when it is left empty.
std::string filledIn(const StringMap& fields, std::string_view id, const char* missing);

// A list field cut at every comma, blank and line feed, empty pieces dropped; nothing else is
// trimmed or changed (a tab does not separate), and the order and repeats stay as typed.
std::vector<std::string> listItems(std::string_view text);

// A list kept in metadata: the items joined by ",", and back (empty pieces dropped).
std::string joinedList(const std::vector<std::string>& items);
std::vector<std::string> storedList(std::string_view text);

// The text without blanks and tabs at either end; line breaks stay. For the fields whose service
// keeps line breaks meaningful, or that a form trims no further.
std::string_view trimBlanks(std::string_view text);

// The entry of a secrets or metadata map, which may be empty; MorviError auth with the message
// `missing` when the map lacks it.
const std::string& required(const StringMap& map, const std::string& key, const char* missing);

}  // namespace morvi::FormFields
