#include "connectors/ai/local/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace morvi::LogFiles {

constexpr std::string_view kExtension = ".jsonl";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  struct stat info {};  // filled for log files
};

bool isLogName(std::string_view name) {
  return name.size() > kExtension.size() && name.ends_with(kExtension);
}

double modificationTime(const struct stat& info) {
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

Found found(std::string path, const struct stat& info) {
  return {std::move(path), static_cast<int64_t>(info.st_size), modificationTime(info)};
}

// A link named like a log: listed under its target's resolved path when that is a regular file.
void addLinked(const std::string& path, std::vector<Found>& files) {
  auto target = resolve(path);
  struct stat info {};
  if (!target || ::stat(target->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  files.push_back(found(std::move(*target), info));
}

// The folder's entries, classified while the folder is open: the folder is closed again before
// the walk goes deeper, so a deep tree holds one folder open at a time.
std::vector<Entry> entriesOf(const std::string& folder) {
  std::vector<Entry> entries;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return entries;
  const int fd = dirfd(dir.get());
  while (const dirent* item = readdir(dir.get())) {
    if (item->d_name[0] == '.') continue;
    Entry entry{item->d_name, item->d_type};
    if (entry.type == DT_UNKNOWN || (entry.type == DT_REG && isLogName(entry.name))) {
      // Not following links: a link is seen as a link, and a folder link is never entered.
      if (fstatat(fd, item->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const mode_t mode = entry.info.st_mode;
      entry.type = S_ISDIR(mode) ? DT_DIR : S_ISLNK(mode) ? DT_LNK : S_ISREG(mode) ? DT_REG : DT_UNKNOWN;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

void walk(const std::string& folder, std::vector<Found>& files) {
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const Entry& entry : entriesOf(folder)) {
    std::string path = prefix + entry.name;
    if (entry.type == DT_DIR) {
      walk(path, files);
    } else if (isLogName(entry.name) && entry.type == DT_REG) {
      files.push_back(found(std::move(path), entry.info));
    } else if (isLogName(entry.name) && entry.type == DT_LNK) {
      addLinked(path, files);
    }
  }
}

std::optional<std::string> resolve(const std::filesystem::path& folder) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::vector<Found> list(const std::string& folder) {
  std::vector<Found> files;
  walk(folder, files);
  return files;
}

}  // namespace morvi::LogFiles
