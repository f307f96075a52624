#include "connectors/ai/local/log_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace morvi::local {

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

ssize_t readAt(int fd, char* into, size_t size, int64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(at));
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace morvi::local

namespace morvi {

void LogFileReader::reserve(size_t size, size_t keep) {
  if (size <= capacity_) return;
  // Doubling keeps the copies of a long unfinished line few; no read needs more than the largest
  // carry and one read.
  size = std::max(size, std::min(2 * capacity_, maxCarry + maxRead));
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  if (keep > 0) std::memcpy(grown.get(), buffer_.get(), keep);
  buffer_ = std::move(grown);
  capacity_ = size;
}

std::optional<LogFileReader::Result> LogFileReader::read(const std::string& path, int64_t start, int64_t end,
                                                         LineParser& parser,
                                                         std::vector<Cache::UsageEvent>& events,
                                                         const Between& between) {
  const local::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ::posix_fadvise(file.fd(), start, 0, POSIX_FADV_SEQUENTIAL);

  int64_t offset = start;   // everything before it is consumed
  size_t carry = 0;         // bytes of an unfinished line at the buffer's start
  size_t sinceBetween = 0;  // bytes read since `between` was last called
  const size_t readSize = std::min(chunkSize_, maxRead);
  for (;;) {
    const int64_t next = offset + static_cast<int64_t>(carry);
    if (next >= end) break;
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(readSize), end - next));
    reserve(carry + readSize, carry);
    char* const buffer = buffer_.get();
    const ssize_t got = local::readAt(file.fd(), buffer + carry, wanted, next);
    if (got <= 0) break;
    const size_t size = carry + static_cast<size_t>(got);

    size_t position = 0;
    // The carried bytes hold no line feed: the search starts after them.
    const char* search = buffer + carry;
    while (const void* found = std::memchr(search, '\n', static_cast<size_t>(buffer + size - search))) {
      const char* feed = static_cast<const char*>(found);
      const size_t length = static_cast<size_t>(feed - (buffer + position));
      if (length >= minLine) parser.line(std::string_view(buffer + position, length), events);
      position = static_cast<size_t>(feed - buffer) + 1;
      search = feed + 1;
    }
    offset += static_cast<int64_t>(position);
    carry = size - position;
    if (carry > maxCarry) {
      offset += static_cast<int64_t>(carry);
      carry = 0;
    } else if (position > 0 && carry > 0) {
      std::memmove(buffer, buffer + position, carry);
    }
    sinceBetween += static_cast<size_t>(got);
    if (sinceBetween < chunkSize_) continue;
    sinceBetween = 0;
    if (offset + static_cast<int64_t>(carry) < end && between && !between(offset))
      return Result{offset, false};
  }
  return Result{offset, true};
}

}  // namespace morvi
