#pragma once

// What the email and newsletter connectors share around their requests: the key, provider times,
// JSON ledgers in the cache's key-value table, the catalogue test, how far back a batch reaches,
// and one metric's column of a per-day table. Calendar work happens in the computer's current time
// zone, read at each call. Nothing here keeps state.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/support/http.h"

namespace morvi::EmailKit {

// Day key → metric id → value: the figures of several metrics by day.
using DayTable = std::map<std::string, std::map<std::string, double>>;

// Seconds since 1970 of a provider's internet date and time, its fraction of seconds cut to three
// digits; none for anything else.
std::optional<double> emailTime(std::optional<std::string_view> text);

// The entry of the key parsed as JSON; none when absent or not JSON.
std::optional<Json> loadJSON(Cache& cache, const std::string& key);
// Stores the value's compact JSON under the key; a value holding a non-finite number is not
// stored and the old entry stays.
void saveJSON(Cache& cache, const std::string& key, const Json& value);

// A count as a ledger keeps it: a non-finite one (a provider's sums can overflow) counts as 0, so a
// ledger always stays storable.
double storable(double value);

// Whether the catalogue answers the query: a list through a dimension that breaks down its metric,
// any other kind through the first metric of that id listing the kind.
bool accepts(const ProviderInfo& info, const Query& query);
// The queries of the batch the catalogue answers, in batch order.
std::vector<Query> accepted(const ProviderInfo& info, const std::vector<Query>& queries);

// One metric's values by day; days without it are left out.
DayMap column(const DayTable& table, std::string_view metric);

// The day key of an instant in the current time zone.
std::string dayKey(double instant);
// The instant n calendar days after (before, for n < 0) the given one, in the current time zone.
double addDays(int n, double instant);

}  // namespace morvi::EmailKit
