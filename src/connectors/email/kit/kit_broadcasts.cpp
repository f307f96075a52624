#include "connectors/email/kit/kit_broadcasts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "connectors/shared/cut_note.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace kit {

constexpr size_t kSingleReads = 20;
constexpr double kSettledAge = 14 * 86400.0;  // statistics older than this no longer change
constexpr const char* kPageSize = "500";
constexpr const char* kUncounted = "Only the 20 latest broadcasts are counted";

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

// The sent broadcasts of the list's page from `earliest` to `now`, latest first. Kit lists them by
// their creation, newest first: the listing stands where the last one it holds was created,
// whatever the span takes, while each broadcast counts on the day it was sent.
std::vector<Entry> sentEntries(const Json& reply, double earliest, double now, ListingReach& listing) {
  std::vector<Entry> entries;
  for (const Json& item : JsonAccess::array(reply, "broadcasts")) {
    if (const auto created = EmailKit::emailTime(JsonAccess::string(item, "created_at")))
      listing.reached(*created);
    const auto id = broadcastId(item);
    if (!id) continue;
    const auto status = JsonAccess::string(item, "status");
    if (status == "draft" || status == "scheduled") continue;
    auto sent = EmailKit::emailTime(JsonAccess::string(item, "send_at"));
    if (!sent) sent = EmailKit::emailTime(JsonAccess::string(item, "published_at"));
    if (!sent) continue;
    if (*sent < earliest || *sent > now) continue;
    entries.push_back(
        {.id = *id, .title = JsonAccess::string(item, "subject").value_or("Broadcast"), .ts = *sent});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.ts > b.ts; });
  return entries;
}

bool hasNextPage(const Json& reply) {
  const Json* pagination = JsonAccess::dict(reply, "pagination");
  if (pagination == nullptr) return false;
  const auto more = pagination->find("has_next_page");
  return more != pagination->end() && more->is_boolean() && more->get<bool>();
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

// The statistics of one broadcast, none when Kit no longer has it. Any other failure throws: a
// broadcast dropped in silence would shrink the figures it counts in while they read as whole.
std::optional<Stats> singleStats(const std::string& key, const Entry& entry, double now, Cache& cache,
                                 std::stop_token stop) {
  if (auto kept = keptStats(cache, entry.id)) return kept;
  const HTTPResponse response = kit::send("/broadcasts/" + HTTP::encode(entry.id) + "/stats", key, {}, stop);
  if (response.status == 404) return std::nullopt;
  if (response.status < 200 || response.status > 299) throw HTTP::failure(kName, response);
  const Json reply = response.object();
  const Json* broadcast = JsonAccess::checkedDict(reply, "broadcast");
  const Json* stats = broadcast != nullptr ? JsonAccess::checkedDict(*broadcast, "stats") : nullptr;
  if (stats == nullptr)
    throw MorviError(MorviError::Kind::provider, "The provider sent an unexpected reply.");
  Stats read = kit::stats(*stats);
  if (now - entry.ts > kSettledAge) EmailKit::saveJSON(cache, statsKey(entry.id), Json(read));
  return read;
}

Broadcasts broadcasts(const std::string& key, double earliest, double now, Cache& cache,
                      std::stop_token stop) {
  const std::string sentAfter = EmailKit::dayKey(EmailKit::addDays(-1, earliest));
  // One page of the list is all a refresh reads: Kit lists the latest first, so a longer list
  // loses its oldest broadcasts, which the answers leave out by their days.
  const Json list =
      get("/broadcasts", key, {{"slim", "true"}, {"sent_after", sentAfter}, {"per_page", kPageSize}}, stop);
  Broadcasts result;
  const std::vector<Entry> entries = sentEntries(list, earliest, now, result.listing);
  result.listing.read = static_cast<int64_t>(entries.size());
  if (hasNextPage(list)) result.listing.stop = ListingStop::cap;
  if (entries.empty()) return result;

  std::map<std::string, Stats> stats;
  bulkStats(key, sentAfter, stats, stop);
  size_t missing = 0;
  for (const Entry& entry : entries) {
    if (stats.contains(entry.id)) continue;
    if (++missing > kSingleReads) {
      if (!result.firstUncounted) result.firstUncounted = entry.ts;
      continue;
    }
    if (auto read = singleStats(key, entry, now, cache, stop)) {
      stats.emplace(entry.id, std::move(*read));
    } else {
      result.gone.push_back(entry.ts);
    }
  }

  for (const Entry& entry : entries) {
    const auto found = stats.find(entry.id);
    if (found != stats.end())
      result.items.push_back({.title = entry.title, .ts = entry.ts, .n = found->second});
  }
  return result;
}

// The note of an answer that lost what the broadcasts without statistics would have counted.
std::optional<std::string> uncountedNote(Confined confined, QueryKind kind) {
  switch (confined) {
    case Confined::nothing:
      return std::nullopt;
    case Confined::previous:
      return std::string(kUncounted) +
             ", and older ones fall in the period before, so there is no comparison.";
    case Confined::current:
      break;
  }
  return std::string(kUncounted) +
         (kind == QueryKind::series ? "; the chart starts at the first day read whole." : ".");
}

// "Kit no longer has the statistics of 1 broadcast", "... of 2 broadcasts".
std::string goneStatistics(size_t count) {
  return "Kit no longer has the statistics of " + std::to_string(count) +
         (count == 1 ? " broadcast" : " broadcasts");
}

// Takes the previous value from an answer that a broadcast Kit no longer has would have counted in,
// and gives the note that says how many were not counted.
std::optional<std::string> goneNote(QueryResult& result, const Query& query, const std::vector<double>& gone,
                                    double now, TimeZone zone) {
  const DayWindow window = Days::windows(query.range, now, zone);
  const auto within = [&gone](double start, double end) {
    return static_cast<size_t>(
        std::ranges::count_if(gone, [&](double ts) { return ts >= start && ts < end; }));
  };
  if (const size_t current = within(window.start, window.end)) {
    result.previous.reset();
    return goneStatistics(current) + (current == 1 ? ", which is not counted." : ", which are not counted.");
  }
  const size_t before = result.previous ? within(window.prevStart, window.prevEnd) : 0;
  if (before == 0) return std::nullopt;
  result.previous.reset();
  return goneStatistics(before) + " in the period before, so there is no comparison.";
}

std::optional<std::string> confine(QueryResult& result, const Query& query, const Broadcasts& read,
                                   double now) {
  const TimeZone zone = Days::currentZone();
  std::optional<std::string> note = confineToReach(result, query, read.listing, now, zone);
  if (read.firstUncounted) {
    // Every broadcast sent after the first left uncounted has its statistics; its day may have more.
    const std::string uncountedDay = Days::string(*read.firstUncounted, zone);
    const Confined counted = confineToDays(
        result, query, [&uncountedDay](const std::string& day) { return day > uncountedDay; }, now, zone);
    note = CutNote::joined(note, uncountedNote(counted, query.kind));
  }
  return CutNote::joined(note, goneNote(result, query, read.gone, now, zone));
}

}  // namespace kit

}  // namespace morvi
