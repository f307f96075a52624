#include "core/support/log.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "core/support/days.h"
#include "core/support/files.h"
#include "core/support/paths.h"

namespace morvi::Log {
namespace {

constexpr std::uintmax_t kRotateAbove = 2'000'000;

std::atomic<bool> echoOn{false};

void appendTwoDigits(std::string& out, int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// ISO 8601 in UTC to the second: 2025-03-01T12:34:56Z.
std::string timestamp() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const int64_t seconds = now.time_since_epoch().count();
  const int64_t ofDay = ((seconds % 86400) + 86400) % 86400;
  std::string stamp = Days::string(static_cast<double>(seconds), nullptr);
  stamp.push_back('T');
  appendTwoDigits(stamp, ofDay / 3600);
  stamp.push_back(':');
  appendTwoDigits(stamp, ofDay / 60 % 60);
  stamp.push_back(':');
  appendTwoDigits(stamp, ofDay % 60);
  stamp.push_back('Z');
  return stamp;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void appendLine(const std::filesystem::path& folder, const std::string& line) {
  std::error_code ignored;
  Files::createPrivateFolders(folder);
  const auto file = folder / "morvilane.log";
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(file, sizeError);
  if (!sizeError && size > kRotateAbove) std::filesystem::rename(file, folder / "morvilane.1.log", ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeAll(fd, line);
  ::close(fd);
}

// The one writer thread and its queue. It is created at the first line and never destroyed, so
// lines logged while the process's static objects are torn down are still safe to queue.
class Writer {
 public:
  static Writer& shared() {
    static Writer* writer = [] {
      auto* created = new Writer();
      std::atexit(flushAtExit);
      return created;
    }();
    return *writer;
  }

  void push(std::filesystem::path folder, std::string line) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(folder), std::move(line)});
      ++queued_;
    }
    wake_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    const uint64_t target = queued_;
    done_.wait(lock, [&] { return written_ >= target; });
  }

 private:
  struct Entry {
    std::filesystem::path folder;
    std::string line;
  };

  Writer() : owner_(getpid()), thread_([this] { run(); }) {}

  // A forked child that exits has no writer thread to wait for.
  static void flushAtExit() {
    Writer& writer = shared();
    if (getpid() == writer.owner_) writer.flush();
  }

  void run() {
    for (;;) {
      std::deque<Entry> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        batch.swap(queue_);
      }
      // Lines queued together for one folder go out in one write: a refresh run logs a line per
      // source, all at about the same moment.
      for (auto entry = batch.begin(); entry != batch.end();) {
        std::string lines = std::move(entry->line);
        auto next = std::next(entry);
        for (; next != batch.end() && next->folder == entry->folder; ++next) lines += next->line;
        appendLine(entry->folder, lines);
        entry = next;
      }
      {
        std::lock_guard lock(mutex_);
        written_ += batch.size();
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Entry> queue_;
  uint64_t queued_ = 0;
  uint64_t written_ = 0;
  const pid_t owner_;
  std::thread thread_;
};

}  // namespace

void info(std::string_view message) {
  std::string line = timestamp();
  line.reserve(line.size() + message.size() + 2);
  line.push_back(' ');
  line.append(message);
  line.push_back('\n');
  if (echoOn.load(std::memory_order_relaxed)) fwrite(line.data(), 1, line.size(), stderr);
  Writer::shared().push(Paths::logs(), std::move(line));
}

void setEcho(bool on) {
  echoOn.store(on, std::memory_order_relaxed);
}
bool echo() {
  return echoOn.load(std::memory_order_relaxed);
}

std::filesystem::path url() {
  return Paths::logs() / "morvilane.log";
}

void flush() {
  Writer::shared().flush();
}

void fetchOk(std::string_view providerId, int64_t results, int64_t milliseconds) {
  info("fetch " + std::string(providerId) + ": ok, " + std::to_string(results) + " results in " +
       std::to_string(milliseconds) + " ms");
}

void fetchFailed(std::string_view providerId, MorviError::Kind kind, int64_t milliseconds) {
  info("fetch " + std::string(providerId) + ": " + std::string(MorviError::kindName(kind)) + " after " +
       std::to_string(milliseconds) + " ms");
}

}  // namespace morvi::Log
