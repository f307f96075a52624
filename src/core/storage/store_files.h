#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi::StoreFiles {

inline constexpr std::string_view sourcesFile = "sources.json";
inline constexpr std::string_view settingsFile = "settings.json";
// A file found damaged is kept under its name followed by this suffix and, from the second copy
// on, "-2", "-3" and so on, so no copy ever replaces an earlier one.
inline constexpr std::string_view damagedSuffix = ".damaged";

// What SQLite keeps beside a database file, named by the file's name and one of these: its
// write-ahead log, the log's shared-memory index and its rollback journal.
inline constexpr std::array<std::string_view, 3> companionSuffixes{"-wal", "-shm", "-journal"};

// The files the program keeps at the top of the data folder, the cache's companions included.
inline constexpr std::array<std::string_view, 7> ownFiles{
    "sources.json",     "settings.json",    "prices.json",          "cache.sqlite",
    "cache.sqlite-wal", "cache.sqlite-shm", "cache.sqlite-journal",
};
// The folders the program keeps there; everything inside them is the program's.
inline constexpr std::array<std::string_view, 6> ownFolders{
    "dashboards", "templates", "themes", "images", "favicons", "logs",
};

// Whether an entry at the top of the data folder is the program's: one of the files and folders
// above, a damaged copy the program kept (with the cache's companions), or a temporary that an
// interrupted write of one of its files left behind. This is what "delete all data" removes: any
// other entry belongs to the user (MORVI_HOME may name a folder of theirs).
bool isOwnEntry(std::string_view name);

// Removes the temporaries that interrupted writes left in the data folder and its own folders.
// Only names the program itself makes are touched.
void removeStaleTemporaries(const std::filesystem::path& root);

// Takes the group's and others' access off the data folder and everything the program keeps in it.
void makePrivate(const std::filesystem::path& root);

// The value with every non-finite number left out (an object loses the member, a list the entry):
// such a number counts as absent and never enters a stored document.
Json withoutNonFinite(Json value);

// The stored form: non-finite numbers left out, keys sorted, one member per line for the first
// levels and compact below them, so the indentation cannot grow with the depth of the value.
std::string storedText(const Json& value);
std::string storedText(const OrderedJson& value);

// Whether something (file, folder, link, even an unreadable one) sits at the path.
bool isPresent(const std::filesystem::path& path);

}  // namespace morvi::StoreFiles
