#pragma once

#include <filesystem>
#include <vector>

#include "connectors/ai/local/usage_tool.h"

namespace morvi::LogRoots {

// The folders where a tool keeps its session logs, in the order they are scanned (the order also
// breaks ties between files of equal modification time). MORVI_CLAUDE_DIR or MORVI_CODEX_DIR,
// when set and not empty, is the one folder, taken as written. Otherwise Claude Code: "projects"
// inside CLAUDE_CONFIG_DIR (when set and not empty), then ~/.claude/projects and
// ~/.config/claude/projects; Codex: "sessions" and "archived_sessions" inside CODEX_HOME (when set
// and not empty), else inside ~/.codex. Reads the environment only: the folders may not exist, and
// repeats are left in.
std::vector<std::filesystem::path> roots(UsageTool tool);

// Whether anything (a folder or a file, links followed) exists at one of the tool's folders.
bool available(UsageTool tool);

}  // namespace morvi::LogRoots
