#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/http.h"

namespace morvi::amplitude {

inline constexpr const char* kUS = "https://amplitude.com";
inline constexpr const char* kEU = "https://analytics.eu.amplitude.com";
inline constexpr const char* kUSApp = "https://app.amplitude.com/";
inline constexpr const char* kEUApp = "https://app.eu.amplitude.com/";

// The API base address of a region text (blanks and tabs around it and letter case ignored):
// empty, "us" or "usa"; "eu" or "europe". None for anything else.
std::optional<std::string> host(std::optional<std::string_view> region);

// Whether a region text names the EU data centre.
bool isEU(std::string_view region);

// One GET under "/api/2" of the metadata's region (US when unknown) with the key pair's Basic
// authorization: the reply's JSON object. Failed statuses throw the mapping of HTTP::call under
// "Amplitude"; a reply that is not a JSON object throws the reply-shape errors.
Json get(const StringMap& meta, const StringMap& secrets, const std::string& path, const QueryItems& items,
         const std::stop_token& stop = {});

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

}  // namespace morvi::amplitude
