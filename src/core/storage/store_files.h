#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::StoreFiles {

inline constexpr std::string_view sourcesFile = "sources.json";
inline constexpr std::string_view settingsFile = "settings.json";
// Where a file found damaged at start-up is kept before the program first replaces it.
inline constexpr std::string_view damagedSuffix = ".damaged";

// Everything the program itself keeps in the data folder: what "delete all data" removes. Any
// other entry belongs to the user (the data folder may be a folder of theirs named by MORVI_HOME).
inline constexpr std::array<std::string_view, 13> ownEntries{
    "sources.json",     "sources.json.damaged",  "settings.json",        "settings.json.damaged",
    "dashboards",       "themes",                "images",               "favicons",
    "logs",             "cache.sqlite",          "cache.sqlite-wal",     "cache.sqlite-shm",
    "cache.sqlite-journal",
};

// The value with every non-finite number left out (an object loses the member, a list the entry):
// such a number counts as absent and never enters a stored document.
Json withoutNonFinite(Json value);

// The stored form: non-finite numbers left out, keys sorted, indented.
std::string storedText(const Json& value);
std::string storedText(const OrderedJson& value);

// Whether something (file, folder, link, even an unreadable one) sits at the path.
bool isPresent(const std::filesystem::path& path);

}  // namespace morvi::StoreFiles
