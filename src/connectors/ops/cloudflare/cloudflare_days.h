#pragma once

// Loading a zone's daily traffic through the GraphQL reader, a chunk of days per request, and
// picking the loaded days of a window.

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/ops/cloudflare/cloudflare_api.h"

namespace morvi::cloudflare {

// UTC day key → that day's traffic.
using Traffic = std::map<std::string, Day>;

// The days loaded, and the messages of the request that stopped the load (none when it ran
// through).
struct Loaded {
  Traffic days;
  std::vector<std::string> errors;
};

// What one fetch loads: through which day, how many days per request, and whether with countries.
struct Span {
  std::string token;
  std::string zoneTag;
  double last = 0;        // 00:00 UTC of the last day to load
  int64_t chunkDays = 1;  // at least 1
  bool countries = false;
  std::stop_token stop;
};

// The query of the zone's daily groups from `start` to `end` (00:00 UTC of both days, inclusive).
std::string chunkQuery(const Span& span, double start, double end);

// Loads the days from `from` (00:00 UTC) through the span's last day, one request per chunk;
// stops at the first reply that carries messages and returns them with the days loaded before.
// Throws what the GraphQL reader throws.
Loaded load(const Span& span, double from);

// Whether the messages say the plan keeps no data that old or allows no span that long.
bool isLimit(const std::vector<std::string>& errors);

// The loaded records of `count` days from `first` (00:00 UTC), in day order; missing days are
// left out.
std::vector<Day> slice(const Traffic& days, double first, int count);

}  // namespace morvi::cloudflare
