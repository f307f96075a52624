#pragma once

// Reading the text maps a connector is handed: connect forms, source metadata and secrets.

#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::FormFields {

// The entry of a form, metadata or secrets map, empty when missing.
std::string_view entry(const StringMap& map, std::string_view key);

// A connect form's field without white space or line breaks at either end, empty when missing.
std::string trimmed(const StringMap& fields, std::string_view id);

// The text without blanks and tabs at either end (line breaks stay), for names a user types.
std::string_view trimBlanks(std::string_view text);

// The entry of a secrets or metadata map, which may be empty; MorviError auth with the message
// `missing` when the map lacks it.
const std::string& required(const StringMap& map, const std::string& key, const char* missing);

}  // namespace morvi::FormFields
