#pragma once

// How the Amplitude fetch reads its replies: per-day values of a daily request, the unique users
// of a window, and one row of the event list.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/http.h"

namespace morvi::AmplitudeReaders {

// What every request of one fetch names: the source's region and key pair, the fetch time and
// the end day of the daily requests (today's start).
struct Account {
  const StringMap& meta;
  const StringMap& secrets;
  double now = 0;
  double today = 0;
  std::stop_token stop;
};

// A day as Amplitude takes it: the local day key without dashes ("20260501").
std::string compactDay(double instant);

// Per-day values of the path from the earliest day the queries need to today, the extra items
// after "start" and "end": the reply's "data"."xValues" paired in order with the first list of
// "data"."series". Unreadable days are skipped; a value that is no number counts 0.
DayMap daily(const Account& account, const std::string& path, const std::vector<Query>& queries,
             const QueryItems& extra);

// The unique users of the selected event from `start` to the day before `end`: the "value" of the
// first object of the first list of "data"."seriesCollapsed"; none when the reply has none.
std::optional<double> uniques(const Account& account, const std::string& selector, double start, double end);

// One entry of the event list as a row: none when it is deleted or hidden (the boolean true) or
// has no number under "totals"; labelled by "display", else "value", else empty.
std::optional<Row> eventRow(const Json& entry);

}  // namespace morvi::AmplitudeReaders
