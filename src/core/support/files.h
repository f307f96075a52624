#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvi::Files {

// The whole content of a regular file; none when it is missing, not a regular file, unreadable or
// larger than maxBytes.
std::optional<std::string> read(const std::filesystem::path& path,
                                std::uintmax_t maxBytes = 64 * 1024 * 1024);

// Replaces the file atomically: creates the parent folders (private ones, see below), writes a
// temporary file beside the target, flushes it to disk and renames it over the target. A crash
// leaves the old file or the new one, never a mix, and at worst a temporary named by
// `temporaryTarget`. The new file is readable by its owner only. Returns false (and leaves the old
// file whole) on any failure.
bool writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// Like writeAtomically, but only when nothing has the name yet: a file already there is never
// replaced. False when the name is taken or the write failed.
bool writeNew(const std::filesystem::path& path, std::string_view bytes);

// The target whose temporary the name is ("." + target + "." + six letters or digits, as the
// writes above make them); none for any other name.
std::optional<std::string> temporaryTarget(std::string_view name);

// Creates the folder with any missing parents, each new one readable by its owner only (0700, as
// the XDG base-directory rules ask); folders already there keep their mode. False when the folder
// is not there afterwards.
bool createPrivateFolders(const std::filesystem::path& folder);

// Takes the group's and others' permissions off a file or folder, never through a symbolic link.
// Anything missing or unchangeable is left as it is.
void makePrivate(const std::filesystem::path& path);

// Renames the file to the first free name of path + suffix, path + suffix + "-2", "-3" and so on,
// so an earlier copy is never replaced. Answers the new path; none when the file could not be
// moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view suffix);

}  // namespace morvi::Files
