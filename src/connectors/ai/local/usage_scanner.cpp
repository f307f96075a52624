#include "connectors/ai/local/usage_scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "connectors/ai/local/claude_log_parser.h"
#include "connectors/ai/local/codex_log_parser.h"
#include "connectors/ai/local/log_roots.h"

namespace morvi {
namespace {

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

struct Candidate {
  LogFiles::Found file;
  std::optional<Cache::FileState> previous;
};

}  // namespace

double UsageScanner::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

UsageScanner::Outcome UsageScanner::scan(double budget, double now, std::stop_token stop) const {
  const double start = clock_();
  const auto due = [&] { return clock_() - start > budget || stop.stop_requested(); };
  KnownFiles known(cache_);
  std::vector<Candidate> candidates;
  // A folder or file reached twice (two folders that are one, a link to a file listed elsewhere)
  // is read once: its events and position would be the same.
  std::set<std::string> seenFolders;
  std::set<std::string> seenFiles;

  for (const auto& root : LogRoots::roots(tool_)) {
    const auto folder = LogFiles::resolve(root);
    if (!folder || !seenFolders.insert(*folder).second) continue;
    known.addFolder(*folder);
    for (auto& file : LogFiles::list(*folder)) {
      if (now - file.mtime > maxAge) continue;
      if (!seenFiles.insert(file.path).second) continue;
      auto previous = known.find(file.path);
      if (previous && unchanged(*previous, file)) continue;
      candidates.push_back({std::move(file), std::move(previous)});
    }
  }
  std::ranges::stable_sort(
      candidates, [](const Candidate& a, const Candidate& b) { return a.file.mtime > b.file.mtime; });

  Outcome outcome;
  LogFileReader reader(chunkSize_);
  for (const Candidate& candidate : candidates) {
    if (due()) {
      outcome.complete = false;
      break;
    }
    ++outcome.filesRead;
    if (!parse(candidate.file, candidate.previous, now, reader, due)) {
      outcome.complete = false;
      break;
    }
  }
  outcome.total = cache_.usageCount(std::string(usageToolId(tool_)));
  return outcome;
}

bool UsageScanner::parse(const LogFiles::Found& file, const std::optional<Cache::FileState>& previous,
                         double now, LogFileReader& reader, const std::function<bool()>& due) const {
  // A file now shorter than what was read of it was rewritten: it is read again from its start.
  const bool resume = previous && file.size >= previous->offset;
  const int64_t start = resume ? previous->offset : 0;
  const std::string state = resume ? previous->state : std::string();

  std::unique_ptr<LineParser> parser;
  if (tool_ == UsageTool::codex) {
    parser = std::make_unique<CodexLines>(file.path, state, cache_, now);
  } else {
    parser = std::make_unique<ClaudeLines>();
  }
  const std::string tool(usageToolId(tool_));
  std::vector<Cache::UsageEvent> events;
  // A position short of the file's end is stored with that position as the size: it cannot match
  // the file's, so a scan that ends here leaves the file a candidate for the next one.
  const auto commit = [&](int64_t offset, int64_t size) {
    cache_.commitUsage(tool, file.path, events, {offset, size, file.mtime, parser->state()});
    events.clear();
  };
  const auto result = reader.read(file.path, start, file.size, *parser, events, [&](int64_t offset) {
    if (due()) return false;
    commit(offset, offset);
    return true;
  });
  if (!result) return true;
  parser->finish();
  commit(result->offset, result->reachedEnd ? file.size : result->offset);
  return result->reachedEnd;
}

}  // namespace morvi
