#include "connectors/ai/local/file_pieces.h"

#include <memory>

#include "connectors/ai/local/claude_log_parser.h"
#include "connectors/ai/local/codex_log_parser.h"

namespace morvi {

void readPieces(UsageTool tool, Cache& cache, double now, const ScanCandidate& candidate,
                LogFileReader& reader, const PieceSink& sink) {
  const LogFiles::Found& file = candidate.file;
  const auto& previous = candidate.previous;
  // A file now shorter than what was read of it was rewritten: it is read again from its start.
  const bool resume = previous && file.size >= previous->offset;
  const int64_t start = resume ? previous->offset : 0;

  std::unique_ptr<LineParser> parser;
  if (tool == UsageTool::codex) {
    parser = std::make_unique<CodexLines>(file.path, resume ? previous->state : std::string(), cache, now);
  } else {
    parser = std::make_unique<ClaudeLines>();
  }
  std::vector<Cache::UsageEvent> events;
  const auto piece = [&](int64_t offset, bool last) {
    FilePiece made{std::move(events), offset, parser->state(), parser->takeKept(), last, false};
    events.clear();
    return made;
  };
  const auto result = reader.read(file.path, start, file.size, *parser, events,
                                  [&](int64_t offset) { return sink(piece(offset, false)); });
  if (!result) {
    sink(FilePiece{.last = true, .unread = true});
    return;
  }
  if (result->reachedEnd) sink(piece(result->offset, true));
}

}  // namespace morvi
