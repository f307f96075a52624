#include "connectors/email/kit/kit_broadcasts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace kit {

constexpr size_t kSingleReads = 20;
constexpr double kSettledAge = 14 * 86400.0;  // statistics older than this no longer change
constexpr const char* kPageSize = "500";

struct Entry {
  std::string id;
  std::string title;
  double ts = 0;
};

using Stats = std::map<std::string, double>;

// The decimal text of a broadcast id given as a number or numeric text within 64-bit range.
std::optional<std::string> broadcastId(const Json& object) {
  const auto found = object.find("id");
  if (found == object.end() || !(found->is_number() || found->is_string())) return std::nullopt;
  const auto number = JsonAccess::number(object, "id");
  if (!number) return std::nullopt;
  const auto whole = Numbers::toInt64(*number);
  if (!whole) return std::nullopt;
  return std::to_string(*whole);
}

std::string statsKey(const std::string& id) {
  return "kit:bc:" + id;
}

std::optional<Stats> keptStats(Cache& cache, const std::string& id) {
  const auto stored = EmailKit::loadJSON(cache, statsKey(id));
  if (!stored || !stored->is_object()) return std::nullopt;
  Stats stats;
  for (const auto& [name, value] : stored->items()) {
    if (!value.is_number()) return std::nullopt;
    stats[name] = value.get<double>();
  }
  return stats;
}

std::vector<Entry> sentEntries(const Json& reply, double earliest, double now) {
  std::vector<Entry> entries;
  for (const Json& item : JsonAccess::array(reply, "broadcasts")) {
    const auto id = broadcastId(item);
    if (!id) continue;
    const auto status = JsonAccess::string(item, "status");
    if (status == "draft" || status == "scheduled") continue;
    auto sent = EmailKit::emailTime(JsonAccess::string(item, "send_at"));
    if (!sent) sent = EmailKit::emailTime(JsonAccess::string(item, "published_at"));
    if (!sent || *sent < earliest || *sent > now) continue;
    entries.push_back(
        {.id = *id, .title = JsonAccess::string(item, "subject").value_or("Broadcast"), .ts = *sent});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.ts > b.ts; });
  return entries;
}

void bulkStats(const std::string& key, const std::string& sentAfter, std::map<std::string, Stats>& into,
               std::stop_token stop) {
  const HTTPResponse response =
      kit::send("/broadcasts/stats", key, {{"sent_after", sentAfter}, {"per_page", kPageSize}}, stop);
  if (response.status == 401 || response.status == 429) throw HTTP::failure(kName, response);
  if (response.status != 200) return;
  const Json reply = response.object();
  for (const Json& item : JsonAccess::array(reply, "broadcasts")) {
    const auto id = broadcastId(item);
    const Json* stats = JsonAccess::dict(item, "stats");
    if (id && stats != nullptr) into.insert_or_assign(*id, kit::stats(*stats));
  }
}

std::optional<Stats> singleStats(const std::string& key, const Entry& entry, double now, Cache& cache,
                                 std::stop_token stop) {
  if (auto kept = keptStats(cache, entry.id)) return kept;
  const HTTPResponse response = kit::send("/broadcasts/" + HTTP::encode(entry.id) + "/stats", key, {}, stop);
  if (response.status == 429) throw HTTP::failure(kName, response);
  if (response.status != 200) return std::nullopt;
  const Json reply = response.object();
  const Json* broadcast = JsonAccess::dict(reply, "broadcast");
  const Json* stats = broadcast != nullptr ? JsonAccess::dict(*broadcast, "stats") : nullptr;
  if (stats == nullptr) return std::nullopt;
  Stats read = kit::stats(*stats);
  if (now - entry.ts > kSettledAge) EmailKit::saveJSON(cache, statsKey(entry.id), Json(read));
  return read;
}

Broadcasts broadcasts(const std::string& key, double earliest, double now, Cache& cache,
                      std::stop_token stop) {
  const std::string sentAfter = EmailKit::dayKey(EmailKit::addDays(-1, earliest));
  const Json list =
      get("/broadcasts", key, {{"slim", "true"}, {"sent_after", sentAfter}, {"per_page", kPageSize}}, stop);
  const std::vector<Entry> entries = sentEntries(list, earliest, now);
  if (entries.empty()) return {};

  std::map<std::string, Stats> stats;
  bulkStats(key, sentAfter, stats, stop);
  size_t missing = 0;
  for (const Entry& entry : entries) {
    if (stats.contains(entry.id)) continue;
    if (++missing > kSingleReads) continue;
    if (auto read = singleStats(key, entry, now, cache, stop)) stats.emplace(entry.id, std::move(*read));
  }

  Broadcasts result;
  for (const Entry& entry : entries) {
    const auto found = stats.find(entry.id);
    if (found != stats.end())
      result.items.push_back({.title = entry.title, .ts = entry.ts, .n = found->second});
  }
  if (missing > kSingleReads) result.note = "Only the 20 latest broadcasts are counted.";
  return result;
}

}  // namespace kit

}  // namespace morvi
