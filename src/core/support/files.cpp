#include "core/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace morvi::Files {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

constexpr size_t kTemporaryTailLength = 6;  // mkstemp's XXXXXX

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// Writes the bytes, flushed to disk, to a new temporary file beside the target (mkstemp makes it
// 0600); answers its name, or none with nothing left behind.
std::optional<std::string> writeTemporary(const std::filesystem::path& path, std::string_view bytes) {
  const auto folder = folderOf(path);
  if (!createPrivateFolders(folder)) return std::nullopt;
  std::string pattern =
      (folder / ("." + path.filename().string() + "." + std::string(kTemporaryTailLength, 'X'))).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(name.data());
    return std::nullopt;
  }
  return std::string(name.data());
}

bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// rename that never replaces: false with errno EEXIST when the name is taken.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
    if (content.size() > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return content;
}

bool writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const auto temporary = writeTemporary(path, bytes);
  if (!temporary) return false;
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    ::unlink(temporary->c_str());
    return false;
  }
  syncFolder(folderOf(path));
  return true;
}

bool writeNew(const std::filesystem::path& path, std::string_view bytes) {
  const auto temporary = writeTemporary(path, bytes);
  if (!temporary) return false;
  // A link fails when the name is taken, where a rename would replace.
  const bool linked = ::link(temporary->c_str(), path.c_str()) == 0;
  ::unlink(temporary->c_str());
  if (linked) syncFolder(folderOf(path));
  return linked;
}

std::optional<std::string> temporaryTarget(std::string_view name) {
  if (name.size() < kTemporaryTailLength + 3 || name.front() != '.') return std::nullopt;
  const auto tail = name.substr(name.size() - kTemporaryTailLength);
  if (name[name.size() - kTemporaryTailLength - 1] != '.') return std::nullopt;
  for (const char c : tail) {
    if (!isLetterOrDigit(c)) return std::nullopt;
  }
  return std::string(name.substr(1, name.size() - kTemporaryTailLength - 2));
}

bool createPrivateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST &&
        !std::filesystem::is_directory(partial, error)) {
      return false;
    }
  }
  return std::filesystem::is_directory(folder, error);
}

void makePrivate(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
  const mode_t tightened = info.st_mode & 07700;
  if (tightened != (info.st_mode & 07777)) ::chmod(path.c_str(), tightened);
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view suffix) {
  // Bounded, so a folder holding copies without end cannot keep this looping.
  constexpr int kMaxCopies = 1000;
  for (int number = 1; number <= kMaxCopies; ++number) {
    auto candidate = path;
    candidate += suffix;
    if (number > 1) candidate += "-" + std::to_string(number);
    if (renameNoReplace(path, candidate)) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace morvi::Files
