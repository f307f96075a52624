#pragma once

#include <optional>
#include <string>

typedef struct _GSettings GSettings;

namespace morvi::platform::GSettingsReader {

// The settings of a schema, or null when this system does not install the schema (opening a
// missing schema directly would abort the program). The caller unrefs.
GSettings* open(const char* schema);

// The value under key; none when the key is missing from the installed schema or has another type.
std::optional<std::string> text(GSettings* settings, const char* key);
std::optional<bool> flag(GSettings* settings, const char* key);

}  // namespace morvi::platform::GSettingsReader
