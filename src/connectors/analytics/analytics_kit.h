#pragma once

// The helpers every product-analytics connector shares: loose numbers, country names, provider dates as day
// keys, the catalogue test, and the three shapes of answer (a daily series, a daily mean, a top list).
// Calendar work happens in the computer's current time zone, read at each call. Nothing here keeps state.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/query_days.h"
#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::AnalyticsKit {

// The days a batch reads, counted in the computer's zone: a total also reads the window before its
// own (it compares with the period before); a batch without queries reads from today's start.
inline constexpr EarliestRule kFirstDayRule{.previous = PreviousWindow::forTotals};

// A finite number from a JSON value: a number, a boolean (1 or 0), or text read whole in the C
// locale. Anything else, null and non-finite values give none.
std::optional<double> num(const Json* value);

// An English country name for a two-letter region code (any case); an unknown code comes back
// upper-cased, a longer text unchanged, an empty one as "Unknown".
std::string country(std::string_view code);

// A provider's date or time stamp as a local day key: an internet date-time in "Z" or "+hh:mm" form
// is placed on the local day of its instant; anything else counts by its first ten characters when
// they are a valid "yyyy-MM-dd". None otherwise.
std::optional<std::string> day(std::string_view text);

// Whether the catalogue offers the query: a list through a dimension that breaks down the query's
// metric; any other kind through a metric whose kinds name it.
bool supported(const Query& query, const ProviderInfo& info);

// One point a day over the range's window (missing days 0); "empty" when every point is 0. The value
// is the points' sum when the metric adds up over days (not finite when it overflows: pass the
// result through `checked`), absent otherwise.
QueryResult series(const DayMap& byDay, std::string_view range, MetricUnit unit, bool additive, double now);

// The mean of the positive daily values of `days` days from `start`; none when no day is positive.
std::optional<double> mean(const DayMap& byDay, double start, int days);

// A top list: positive finite rows, largest first (equal values keep their given order), at most
// 12; "empty" when none is left.
QueryResult rows(std::vector<Row> rows, MetricUnit unit, double now, std::optional<std::string> note);

// The queries the catalogue offers, in batch order.
std::vector<Query> offered(const std::vector<Query>& queries, const ProviderInfo& info);

// The queries of one kind grouped by range, ranges in text order, so the requests of a fetch and
// the error that surfaces first never depend on the order of the batch.
std::map<std::string, std::vector<Query>> byRange(const std::vector<Query>& queries, QueryKind kind);

// The queries of one kind, in batch order.
std::vector<Query> ofKind(const std::vector<Query>& queries, QueryKind kind);

// A realtime figure with the note saying how far back it counts, status "ok".
QueryResult live(double value, std::string note, double now);

// The row of a fixed table whose `dimension` is the query's dimension; null when none is.
template <typename Entry, size_t N>
const Entry* byDimension(const Entry (&table)[N], const Query& query) {
  if (!query.dimension) return nullptr;
  for (const Entry& entry : table) {
    if (*query.dimension == entry.dimension) return &entry;
  }
  return nullptr;
}

// The unit the catalogue gives the metric; count when it has no such metric.
MetricUnit unit(const ProviderInfo& info, std::string_view metric);

// A total with the value of the period before (absent when unknown), status "ok".
QueryResult total(double value, std::optional<double> previous, MetricUnit unit, double now);

// The result unless a figure in it cannot be true: not finite, a negative count or duration, a
// percentage outside 0 to 100. Such a result fails with a message naming the service, so an
// impossible figure never shows as real.
QueryResult checked(QueryResult result, std::string_view service);

// What a top list breaks down, for labelling a row the service sent without a name.
enum class Breakdown { page, referrer, country };

// A top list's row label: countries by their English name ("Unknown" when empty); an empty page
// "(none)", an empty referrer "Direct".
std::string label(std::string raw, Breakdown breakdown);

// The elements of a reply that is a list of objects; none for any other JSON value.
std::vector<Json> objects(Json reply);

// A top list of reply objects: each with a number under `valueKey` (the others are skipped),
// labelled by its text under `labelKey` as `label` has it; then as `rows` keeps it, unit count.
QueryResult topList(const std::vector<Json>& entries, std::string_view valueKey, std::string_view labelKey,
                    Breakdown breakdown, double now);

// A region text as the regional connectors compare it: FormFields::trimBlanks, then ASCII lower case.
std::string region(std::string_view text);

// The catalogue's day key of an instant in the current time zone.
std::string dayKey(double instant);

}  // namespace morvi::AnalyticsKit
