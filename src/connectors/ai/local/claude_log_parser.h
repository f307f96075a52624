#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ai/local/line_parser.h"
#include "connectors/ai/local/log_line.h"
#include "core/storage/cache.h"

namespace morvi {

class JsonLineReader;

// Reads Claude Code's session logs: every assistant line that reports the token usage of a model
// call becomes one event, identified by the call's message id. Lines stand alone, so the parser
// keeps no state between reads of a file.
class ClaudeLines final : public LineParser {
 public:
  ClaudeLines();
  ~ClaudeLines() override;
  ClaudeLines(const ClaudeLines&) = delete;
  ClaudeLines& operator=(const ClaudeLines&) = delete;

  void line(std::string_view bytes, std::vector<Cache::UsageEvent>& into) override;
  std::string state() const override { return {}; }

 private:
  std::unique_ptr<JsonLineReader> reader_;
  LogLine::PriceMemo prices_;
  LogLine::ProjectMemo projects_;
};

}  // namespace morvi
