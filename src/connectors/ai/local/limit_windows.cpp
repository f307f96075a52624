// The usage-limit windows of the local usage sources.

#include <cmath>
#include <string>

#include "connectors/ai/local/codex_log_parser.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "core/support/json_access.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"

namespace morvi::local {

// A snapshot this old says nothing about the windows any more.
constexpr double kCodexSnapshotLife = 691'200;  // 8 days
// Claude Code's sessions: a block starts at the whole hour of its first call and lasts 5 hours;
// 10 hours of calls are enough to find the block that is running.
constexpr double kClaudeLookBack = 36'000;
constexpr double kBlockLength = 18'000;
constexpr double kHour = 3'600;

std::string windowName(double minutes) {
  if (minutes <= 300) return "5-hour limit";
  if (minutes >= 10'080) return "Weekly limit";
  return std::to_string(Numbers::toInt64(minutes / 60).value_or(0)) + "-hour limit";
}

double hourOf(double ts) {
  return std::floor(ts / kHour) * kHour;
}

}  // namespace morvi::local

namespace morvi {

std::vector<LimitWindow> TokenUsageConnector::codexLimits(const Cache& cache, double now) {
  std::vector<LimitWindow> windows;
  const auto text = cache.kv(std::string(CodexLines::limitsKey));
  if (!text) return windows;
  const auto snapshot = JsonCodec::parse(*text);
  if (!snapshot || !snapshot->is_object()) return windows;
  const auto seen = JsonAccess::number(*snapshot, "seen");
  // A snapshot dated after now has not been seen yet: it would otherwise stand for months.
  if (!seen || !(now - *seen < local::kCodexSnapshotLife) || *seen > now) return windows;

  for (const char* key : {"primary", "secondary"}) {
    const Json* window = JsonAccess::dict(*snapshot, key);
    if (window == nullptr) continue;
    const auto minutes = JsonAccess::number(*window, "window_minutes");
    if (!minutes) continue;
    const auto resets = JsonAccess::number(*window, "resets_at");
    auto used = JsonAccess::number(*window, "used_percent");
    // Past its reset the window has rolled over and starts empty.
    if (resets && now > *resets) used = 0;

    LimitWindow limit;
    limit.name = local::windowName(*minutes);
    limit.usedPercent = used;
    if (resets && *resets > now) limit.resetsAt = resets;
    limit.windowMinutes = Numbers::toInt64(*minutes);
    windows.push_back(std::move(limit));
  }
  return windows;
}

std::vector<LimitWindow> TokenUsageConnector::claudeBlock(const Cache& cache, double now) {
  auto calls = cache.usageSince(std::string(usageToolId(Tool::claude)), now - local::kClaudeLookBack);
  // A call dated after now (a damaged line, a clock set wrong) has not happened yet: it must not
  // open a session that would then never end.
  std::erase_if(calls, [now](const Cache::UsagePoint& call) { return call.ts > now; });
  if (calls.empty()) return {};
  double start = local::hourOf(calls.front().ts);
  double previous = calls.front().ts;
  double tokens = 0;
  double cost = 0;
  for (const auto& call : calls) {
    // A call 5 hours after the block's start, or after 5 quiet hours, opens a new block.
    if (call.ts - start >= local::kBlockLength || call.ts - previous >= local::kBlockLength) {
      start = local::hourOf(call.ts);
      tokens = 0;
      cost = 0;
    }
    tokens += call.tokens;
    cost += call.cost;
    previous = call.ts;
  }
  if (!(now - start < local::kBlockLength)) return {};

  LimitWindow block;
  block.name = "Current 5-hour session";
  block.resetsAt = start + local::kBlockLength;
  block.windowMinutes = 300;
  block.tokens = Numbers::finite(tokens);
  block.cost = Numbers::finite(cost);
  return {block};
}

}  // namespace morvi
