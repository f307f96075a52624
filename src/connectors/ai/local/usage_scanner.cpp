#include "connectors/ai/local/usage_scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "connectors/ai/local/aged_out_logs.h"
#include "connectors/ai/local/log_roots.h"
#include "connectors/ai/local/ordered_reads.h"

namespace morvi::local {

bool unchanged(const Cache::FileState& stored, const LogFiles::Found& file) {
  return stored.size == file.size && stored.offset <= file.size &&
         std::abs(stored.mtime - file.mtime) < UsageScanner::sameTime;
}

// The stored read positions of the files found. The rows below every folder come in one query;
// a file reached through a link to outside the folders is looked up by its own path, so it too is
// read on from where it stopped.
class KnownFiles {
 public:
  explicit KnownFiles(Cache& cache) : cache_(cache) {}

  void addFolder(const std::string& folder) {
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (auto& [path, state] : cache_.fileStates(prefix)) rows_.insert_or_assign(path, std::move(state));
    prefixes_.push_back(prefix);
  }

  std::optional<Cache::FileState> find(const std::string& path) {
    if (const auto found = rows_.find(path); found != rows_.end()) return found->second;
    const bool covered =
        std::ranges::any_of(prefixes_, [&](const std::string& prefix) { return path.starts_with(prefix); });
    if (covered) return std::nullopt;
    auto rows = cache_.fileStates(path);
    const auto exact = rows.find(path);
    if (exact == rows.end()) return std::nullopt;
    return rows_.insert_or_assign(path, std::move(exact->second)).first->second;
  }

 private:
  Cache& cache_;
  std::map<std::string, Cache::FileState> rows_;
  std::vector<std::string> prefixes_;
};

}  // namespace morvi::local

namespace morvi {

double UsageScanner::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

UsageScanner::UsageScanner(UsageTool tool, Cache& cache, Clock clock, size_t chunkSize, size_t threads,
                           size_t commitEvents)
    : tool_(tool),
      cache_(cache),
      clock_(std::move(clock)),
      chunkSize_(chunkSize),
      threads_(threads > 0 ? threads : OrderedReads::parsingThreads(OrderedReads::availableCores())),
      commitEvents_(commitEvents) {}

UsageScanner::Listing UsageScanner::candidates(double now) const {
  local::KnownFiles known(cache_);
  Listing listing;
  std::vector<ScanCandidate>& candidates = listing.changed;
  // A folder or file reached twice (two folders that are one, a link to a file listed elsewhere)
  // is read once: its events and position would be the same.
  std::set<std::string> seenFolders;
  std::set<std::string> seenFiles;

  for (const auto& root : LogRoots::roots(tool_)) {
    const auto folder = LogFiles::resolve(root);
    if (!folder || !seenFolders.insert(*folder).second) continue;
    known.addFolder(*folder);
    for (auto& file : LogFiles::list(*folder)) {
      if (!seenFiles.insert(file.path).second) continue;
      auto previous = known.find(file.path);
      if (now - file.mtime > maxAge) {
        // An old file read before as it is now holds nothing the cache lacks.
        if (!previous || !local::unchanged(*previous, file))
          listing.agedOutUntil = std::max(listing.agedOutUntil.value_or(file.mtime), file.mtime);
        continue;
      }
      if (previous && local::unchanged(*previous, file)) continue;
      candidates.push_back({std::move(file), std::move(previous)});
    }
  }
  std::ranges::stable_sort(
      candidates, [](const ScanCandidate& a, const ScanCandidate& b) { return a.file.mtime > b.file.mtime; });
  return listing;
}

UsageScanner::Outcome UsageScanner::scan(double budget, double now, std::stop_token stop) const {
  const double start = clock_();
  const auto due = [&] { return clock_() - start > budget || stop.stop_requested(); };
  const Listing listing = candidates(now);
  const std::vector<ScanCandidate>& changed = listing.changed;
  const std::string tool(usageToolId(tool_));

  Outcome outcome;
  // Pieces taken and not yet committed: each with its file's position after it, so whatever
  // commit they go out in, a file's stored position never runs ahead of its stored events.
  std::vector<Cache::FileUsage> held;
  size_t heldEvents = 0;
  const auto commitHeld = [&] {
    if (held.empty()) return;
    cache_.commitUsage(tool, held);
    held.clear();
    heldEvents = 0;
  };
  const auto read = [&](size_t index, LogFileReader& reader, const PieceSink& sink) {
    readPieces(tool_, cache_, now, changed[index], reader, sink);
  };
  const auto begin = [&](size_t index) {
    if (due()) {
      outcome.unreadUntil = changed[index].file.mtime;
      return false;
    }
    ++outcome.filesRead;
    return true;
  };
  const auto take = [&](size_t index, FilePiece&& piece) {
    if (piece.unread) return true;
    const LogFiles::Found& file = changed[index].file;
    // A position short of the file's end is stored with that position as the size: it cannot match
    // the file's, so a scan that ends here leaves the file a candidate for the next one.
    const bool ending = !piece.last && due();
    if (piece.kept) piece.kept();
    const int64_t size = piece.last ? file.size : piece.offset;
    heldEvents += piece.events.size();
    held.push_back(
        {file.path, std::move(piece.events), {piece.offset, size, file.mtime, std::move(piece.state)}});
    if (ending || heldEvents >= commitEvents_ || held.size() >= commitPieces) commitHeld();
    if (ending) outcome.unreadUntil = file.mtime;
    return !ending;
  };
  OrderedReads::run(changed.size(), OrderedReads::threadsFor(changed.size(), threads_), chunkSize_, read,
                    begin, take);
  commitHeld();
  outcome.agedOutUntil = AgedOutLogs::settle(cache_, tool_, listing.agedOutUntil, now, outcome.complete());
  outcome.total = cache_.usageCount(tool);
  return outcome;
}

}  // namespace morvi
