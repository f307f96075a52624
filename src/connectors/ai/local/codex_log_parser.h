#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ai/local/line_parser.h"
#include "connectors/ai/local/log_line.h"
#include "core/storage/cache.h"

namespace morvi {

class JsonLineReader;

// Reads Codex's session logs. Codex names the model and the working folder on lines of their own
// and reports each model call as a "token_count" event, so the parser carries what earlier lines
// said (model, folder, the count of events so far, the last running total) from line to line and,
// through `state`, from one read of the file to the next. Events are numbered per file: the file
// x.jsonl gives x:1, x:2 and so on.
//
// Token-count lines also carry Codex's usage-limit windows; the newest of them is kept in the
// cache's key-value table for the limit answers.
class CodexLines final : public LineParser {
 public:
  // The snapshot of the limit windows: a JSON object with "seen" (its time), "primary" and
  // "secondary" (as Codex wrote them) and "plan".
  static constexpr std::string_view limitsKey = "codex:limits";
  // The time of that snapshot as decimal text.
  static constexpr std::string_view limitsSeenKey = "codex:limits:seen";

  // `state` is what `state()` gave at the end of the previous read of the file, or "" for a read
  // from the file's start. `now` is the fetch's time: a limit snapshot dated later has not been
  // seen yet (a damaged line, a clock set wrong) and would hold back every real one until then, so
  // it is not kept, and one already stored with such a date is replaced.
  CodexLines(const std::filesystem::path& url, std::string_view state, Cache& cache, double now);
  ~CodexLines() override;
  CodexLines(const CodexLines&) = delete;
  CodexLines& operator=(const CodexLines&) = delete;

  void line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) override;
  // {"cwd", "model", "n" (the events so far), "total" (the last running total, -1 for none)}.
  std::string state() const override;
  // Storing the newest limit snapshot of the read so far, unless the cache holds one as new by then.
  std::function<void()> takeKept() override;

 private:
  struct Snapshot {
    double seen = 0;
    std::optional<std::string> primary;  // JSON text
    std::optional<std::string> secondary;
    std::optional<std::string> plan;
  };

  static void store(Cache& cache, double now, const Snapshot& snapshot);

  Cache& cache_;
  double now_;
  std::string model_ = "unknown";
  std::string cwd_;
  std::string session_;
  int64_t counter_ = 0;
  double lastTotal_ = -1;
  double newestLimits_ = 0;  // time of the newest snapshot seen in this read
  std::optional<Snapshot> pending_;
  std::unique_ptr<JsonLineReader> reader_;
  LogLine::PriceMemo prices_;
  LogLine::ProjectMemo projects_;
};

}  // namespace morvi
