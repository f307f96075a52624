#pragma once

// The limits of a zone's plan on its daily request groups, asked of Cloudflare at most once a day
// per zone and kept in the cache's key-value table under "cloudflare:limits:<zone tag>" as
// "<probe time>|<1 or 0>|<maximum days>|<history days>|<page size>".

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/storage/cache.h"

namespace morvi::cloudflare {

struct Plan {
  bool enabled = true;            // whether the plan offers daily request groups at all
  int64_t maxDays = 366;          // the longest run of days one query may cover
  int64_t historyDays = 100'000;  // how many days back the groups reach
  int64_t pageSize = 10'000;      // the most rows one query may return

  bool operator==(const Plan&) const = default;
};

// Every count is kept within 1 and this, whatever a reply or a stored entry says, so the day
// arithmetic of a fetch stays finite and within the calendar.
inline constexpr int64_t kMaxCount = 100'000;

std::string key(const std::string& zoneTag);

// The stored limits when the entry is less than a day old and readable; none otherwise.
std::optional<Plan> stored(const Cache& cache, const std::string& zoneTag, double now);

// The plan of the zone: the stored one, else asked of Cloudflare and stored with the time `now`;
// the defaults (stored nowhere) when the reply gives no settings. Throws what the GraphQL reader
// throws.
Plan plan(Cache& cache, const std::string& token, const std::string& zoneTag, double now,
          const std::stop_token& stop);

}  // namespace morvi::cloudflare
