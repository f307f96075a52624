#include "connectors/ai/local/ordered_reads.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace morvi::OrderedReads {

// What the parsing threads may hold uncommitted: events (the memory that matters; a piece holds
// few) and pieces in all, and pieces of one file. The thread of the file being committed is held
// back only by its own pieces, so the caller always gets what it waits for; the others stop once
// the limits are reached. Files run far ahead of the caller: a long file at the head takes one
// thread for a while and the others go on.
constexpr size_t kEventsAhead = 65'536;
constexpr size_t kPiecesAhead = 1024;
constexpr size_t kPiecesAheadPerFile = 8;

void runHere(size_t count, size_t chunkSize, const Read& read, const Begin& begin, const Take& take) {
  LogFileReader reader(chunkSize);
  for (size_t index = 0; index < count; ++index) {
    if (!begin(index)) return;
    bool going = true;
    read(index, reader, [&](FilePiece&& piece) { return going = take(index, std::move(piece)); });
    if (!going) return;
  }
}

// The hand-over between the parsing threads and the committing caller.
class Relay {
 public:
  explicit Relay(size_t count) : pieces_(count) {}

  // The next file for a parsing thread; none when every file is claimed or the run has ended.
  std::optional<size_t> claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return ended_ || next_ >= pieces_.size() || roomFor(next_); });
    if (ended_ || next_ >= pieces_.size()) return std::nullopt;
    return next_++;
  }

  // False when the run has ended: the parsing thread stops reading.
  bool put(size_t index, FilePiece&& piece) {
    std::unique_lock lock(mutex_);
    room_.wait(lock,
               [&] { return ended_ || (pieces_[index].size() < kPiecesAheadPerFile && roomFor(index)); });
    if (ended_) return false;
    events_ += piece.events.size();
    ++held_;
    pieces_[index].push_back(std::move(piece));
    ready_.notify_one();
    return true;
  }

  void commitFrom(size_t index) {
    std::lock_guard lock(mutex_);
    committing_ = index;
    room_.notify_all();
  }

  FilePiece next(size_t index) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !pieces_[index].empty(); });
    FilePiece piece = std::move(pieces_[index].front());
    pieces_[index].pop_front();
    events_ -= piece.events.size();
    --held_;
    room_.notify_all();
    return piece;
  }

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    room_.notify_all();
  }

 private:
  bool roomFor(size_t index) const {
    return index == committing_ || (events_ < kEventsAhead && held_ < kPiecesAhead);
  }

  std::mutex mutex_;
  std::condition_variable ready_;  // the caller waits for a piece
  std::condition_variable room_;   // parsing threads wait for a file to claim or room for a piece
  std::vector<std::deque<FilePiece>> pieces_;
  size_t events_ = 0;  // in pieces not yet taken
  size_t held_ = 0;    // pieces not yet taken
  size_t next_ = 0;
  size_t committing_ = 0;
  bool ended_ = false;
};

void parseAll(Relay& relay, size_t chunkSize, const Read& read) {
  LogFileReader reader(chunkSize);
  while (const auto index = relay.claim()) {
    bool delivered = false;
    const PieceSink sink = [&](FilePiece&& piece) {
      delivered = piece.last;
      return relay.put(*index, std::move(piece));
    };
    try {
      read(*index, reader, sink);
    } catch (...) {
      // The caller waits for the file's last piece: a read that failed halfway ends with nothing
      // more to commit, and the file stays changed for the next scan.
      if (!delivered) relay.put(*index, FilePiece{.last = true, .unread = true});
    }
  }
}

size_t availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<size_t>(std::thread::hardware_concurrency(), 1);
}

size_t parsingThreads(size_t cores) {
  return cores > 2 ? cores - 1 : std::max<size_t>(cores, 1);
}

size_t threadsFor(size_t files, size_t cores) {
  return std::max<size_t>(std::min(files, cores), 1);
}

void run(size_t count, size_t threads, size_t chunkSize, const Read& read, const Begin& begin,
         const Take& take) {
  threads = std::min(threads, count);
  if (threads <= 1) {
    runHere(count, chunkSize, read, begin, take);
    return;
  }
  Relay relay(count);
  std::vector<std::jthread> parsers;
  parsers.reserve(threads);
  for (size_t i = 0; i < threads; ++i) parsers.emplace_back([&] { parseAll(relay, chunkSize, read); });
  // Ends the run before the threads are joined, also when the caller's functions throw.
  const struct Ender {
    Relay& relay;
    ~Ender() { relay.end(); }
  } ender{relay};

  for (size_t index = 0; index < count; ++index) {
    if (!begin(index)) break;
    relay.commitFrom(index);
    bool going = true;
    for (bool last = false; going && !last;) {
      FilePiece piece = relay.next(index);
      last = piece.last;
      going = take(index, std::move(piece));
    }
    if (!going) break;
  }
}

}  // namespace morvi::OrderedReads
