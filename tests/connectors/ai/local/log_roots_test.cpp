#include "connectors/ai/local/log_roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/token_usage_connector.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

TEST(LogRootsTest, FoldersFromTheEnvironment) {
  const LogEnvironment logs;
  const std::string home = logs.home().string();
  struct Case {
    const char* name;
    UsageTool tool;
    std::optional<std::string> override;  // MORVI_CLAUDE_DIR or MORVI_CODEX_DIR
    std::optional<std::string> config;    // CLAUDE_CONFIG_DIR or CODEX_HOME
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases{
      {"claude defaults",
       UsageTool::claude,
       std::nullopt,
       std::nullopt,
       {home + "/.claude/projects", home + "/.config/claude/projects"}},
      {"claude configured first",
       UsageTool::claude,
       std::nullopt,
       "/cfg",
       {"/cfg/projects", home + "/.claude/projects", home + "/.config/claude/projects"}},
      {"claude override alone", UsageTool::claude, "~/logs", "/cfg", {"~/logs"}},
      {"claude empty texts are unset",
       UsageTool::claude,
       "",
       "",
       {home + "/.claude/projects", home + "/.config/claude/projects"}},
      {"codex defaults",
       UsageTool::codex,
       std::nullopt,
       std::nullopt,
       {home + "/.codex/sessions", home + "/.codex/archived_sessions"}},
      {"codex home", UsageTool::codex, std::nullopt, "/ch", {"/ch/sessions", "/ch/archived_sessions"}},
      {"codex override as given", UsageTool::codex, "/logs/codex", "/ch", {"/logs/codex"}},
      {"codex empty texts are unset",
       UsageTool::codex,
       "",
       "",
       {home + "/.codex/sessions", home + "/.codex/archived_sessions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool claude = c.tool == UsageTool::claude;
    const ScopedEnv env{{claude ? "MORVI_CLAUDE_DIR" : "MORVI_CODEX_DIR", c.override},
                        {claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME", c.config}};
    std::vector<std::string> roots;
    for (const auto& root : LogRoots::roots(c.tool)) roots.push_back(root.string());
    EXPECT_EQ(roots, c.roots);
    EXPECT_EQ(TokenUsageConnector::roots(c.tool), LogRoots::roots(c.tool));
  }
}

TEST(LogRootsTest, AvailableWhenSomethingExistsAtAFolder) {
  const LogEnvironment logs;
  EXPECT_FALSE(LogRoots::available(UsageTool::claude));
  EXPECT_FALSE(TokenUsageConnector::available(UsageTool::codex));

  // A plain file counts; a link to nothing does not.
  fs::create_directories(logs.home() / ".codex");
  fs::create_symlink(logs.home() / "missing", logs.home() / ".codex" / "sessions");
  EXPECT_FALSE(LogRoots::available(UsageTool::codex));
  writeText(logs.home() / ".codex" / "archived_sessions", "");
  EXPECT_TRUE(LogRoots::available(UsageTool::codex));

  fs::create_directories(logs.home() / ".config" / "claude" / "projects");
  EXPECT_TRUE(LogRoots::available(UsageTool::claude));
}

}  // namespace morvi::local_test
