#pragma once

#include <optional>
#include <string_view>

namespace morvi {

// The AI coding tools whose session logs on this computer are read as usage sources. The order of
// the cases is the order in which they are listed.
enum class UsageTool { claude, codex };

// The provider id of the tool ("claude", "codex"); it also files the tool's rows in the cache.
std::string_view usageToolId(UsageTool tool);
// Exactly a provider id of a tool; any other text gives none.
std::optional<UsageTool> usageToolFromId(std::string_view id);
// The tool's own name as texts show it ("Claude Code", "Codex").
std::string_view usageToolName(UsageTool tool);

}  // namespace morvi
