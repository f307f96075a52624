#include "connectors/ai/local/usage_tool.h"

namespace morvi {

std::string_view usageToolId(UsageTool tool) {
  return tool == UsageTool::claude ? "claude" : "codex";
}

std::optional<UsageTool> usageToolFromId(std::string_view id) {
  if (id == "claude") return UsageTool::claude;
  if (id == "codex") return UsageTool::codex;
  return std::nullopt;
}

std::string_view usageToolName(UsageTool tool) {
  return tool == UsageTool::claude ? "Claude Code" : "Codex";
}

}  // namespace morvi
