#pragma once

// The incident arithmetic both uptime services share: how far back to read incidents, incidents and
// downtime per local day, and the answer of one incident query. Pure functions, any thread; days
// are those of the computer's current time zone.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/listing_reach.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/json_codec.h"

namespace morvi {

// One incident of a monitor.
struct Outage {
  double start = 0;
  std::optional<double> end;  // none while the incident is open
  std::string label;          // at most a row label's length
};

namespace Stamp {
// An instant from a loosely typed reply value: a number is seconds since 1970, or milliseconds when
// it is above 1e11; a text is an internet date and time with or without fractional seconds.
// Anything else, a non-finite number, or an instant outside the years 1970 to 9999 gives none.
std::optional<double> parse(const Json* value);
// The same for a member of a reply object; none when it is missing or the object is no object.
std::optional<double> parse(const Json& object, std::string_view key);
}  // namespace Stamp

// The queries answered from incidents: every list query, and totals and series of "incidents" and
// "downtime".
bool isIncidentQuery(const Query& query);
// The queries that spread an incident's downtime over the days it spans (totals and series of
// "downtime"): an incident that began before their first day counts on it too, so they need the
// incidents still open, whenever they began, and a margin of days before their first day.
bool isDowntimeFigure(const Query& query);

namespace Outages {

// An incident's row label: its name, then ": " and its cause when it has one, cut to a row label's
// length as it is read (a service's cause can run to megabytes, and a fetch keeps hundreds).
std::string label(std::string_view name, std::string_view cause);

// Incidents per local start day and seconds of downtime per local day.
struct ByDay {
  std::map<std::string, double> count;
  std::map<std::string, double> seconds;
};

// Days read before the first day of a downtime figure: an incident resolved inside its days that
// began up to this many days earlier is read and counts there. One that ran longer and was resolved
// is beyond what a listing by start can reach within its pages; one still open is read apart.
inline constexpr int kDowntimeMarginDays = 7;

// The earliest instant the queries need incidents from: the previous window's start for a total
// (it carries the previous figure), the current window's start otherwise, and for a downtime figure
// the margin of days before that; none without queries.
std::optional<double> earliest(const std::vector<Query>& queries, double now);

// Downtime ends at the outage's end or now, whichever is earlier, and is cut at local midnights.
// Only days from `from` on are walked: earlier days answer no query, and an incident that began
// decades ago must not cost a step per day since.
ByDay byDay(const std::vector<Outage>& outages, double now, double from);

// What a reading of incidents read: the listing by start, newest first, with `reach` saying where
// it stopped, and whether every incident still open was read too, whenever it began.
struct Reading {
  ListingReach reach;
  bool openWhole = true;
};

// The answer of one incident query, none for a query this model does not answer. Where the
// listing was cut, the answer keeps only the days it read whole: a count of a period read whole
// compares with the period before only when that was read whole too, a count of a period cut says
// it holds only the most recent incidents and has no previous value, and a chart starts at the
// first day read whole. Downtime (its totals, charts and the list of recent incidents) says that
// only the most recent incidents were read and has no previous value wherever the listing was cut:
// an incident it never reached may run into any day it read. A downtime figure without every
// incident still open says so and has no previous value either.
std::optional<QueryResult> answer(const Query& query, const std::vector<Outage>& outages, double now,
                                  const Reading& reading);

}  // namespace Outages
}  // namespace morvi
