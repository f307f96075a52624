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

// Replaces the file atomically: creates the parent folders, writes a temporary file beside the
// target, flushes it to disk and renames it over the target. A crash leaves the old file or the
// new one, never a mix. Returns false (and leaves the old file whole) on any failure.
bool writeAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvi::Files
