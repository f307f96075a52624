#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvi::LogFiles {

// A session-log file as the folder listing shows it.
struct Found {
  std::string path;  // symbolic links resolved
  int64_t size = 0;
  double mtime = 0;  // seconds since 1970
};

// The folder's path with symbolic links resolved; none when nothing exists there.
std::optional<std::string> resolve(const std::filesystem::path& folder);

// Every regular file named "*.jsonl" (the extension in exactly that case) below a resolved folder,
// subfolders included, in a fixed order: each folder's entries by name, a subfolder's files where
// the subfolder comes. Hidden files and folders (names beginning with ".") are left out. A link to
// a file is followed and the file is listed by its resolved path; a link to a folder is not
// followed, so the walk never loops and stays below the folder. Only regular files are listed,
// never pipes or devices. Entries that cannot be read are passed over.
std::vector<Found> list(const std::string& folder);

}  // namespace morvi::LogFiles
