#pragma once

// How far back a listing read whose items come newest first. When such a listing stops short of
// its end (a cap, a repeated page, any stop it reports), the items it never read are its oldest:
// the day of the last item it read may hold more, and every day before that was not read at all.
// Figures summed over those days would be too small, so an answer over the listing's days keeps
// only the days read whole: a total compares with the period before only when that period was read
// whole, and a chart starts at the first day read whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "connectors/shared/pager.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/days.h"

namespace morvi {

struct ListingReach {
  std::string service;           // as notes name it: "Stripe"
  std::string items;             // what the listing holds, plural: "transactions"
  std::string figure = "total";  // what its figures are called in a note: "total", "count"
  ListingStop stop = ListingStop::whole;
  int64_t read = 0;                 // items the notes count as read
  std::optional<double> stoppedAt;  // where it stopped in the service's own order: the sort key of
                                    // the last item read
  std::string knownThrough;         // days up to this key are known whole from an earlier reading

  // Takes the sort key of the item the listing read last, in the order the service lists by. An
  // item out of that order may be far older than where the listing stands: only the last one read
  // says where it stopped, so such an item never widens the days read whole.
  void reached(double sortKey);
  // Takes an item as `reached` does, and counts it as read when its sort key falls from `from` on:
  // true when the figures take it. An older item sent early counts nowhere.
  bool take(double sortKey, double from);
  // Whether a listing read newest first stands before `from`: all it lists after the last item read
  // is older. An older item sent early does not say so, and never ends the reading.
  bool standsBefore(double from) const { return stoppedAt && *stoppedAt < from; }
  bool cut() const { return stop != ListingStop::whole; }
};

// Whether a reading read every item of a day, by its key in the answer's zone.
using WholeDay = std::function<bool(const std::string& dayKey)>;

// What confining an answer to the days read whole took from it.
enum class Confined {
  nothing,
  previous,  // the window before was not read whole: the previous value is gone
  current,   // the answer's own window was not read whole: no previous value, a series lost days
};

// How many of the `days` days from `start` `whole` holds.
int daysHeld(const WholeDay& whole, double start, int days, TimeZone zone);

// The days a cut listing read whole: every day after the day it stopped in, and those up to
// `knownThrough`. A cut listing that read nothing holds no day of its own.
WholeDay wholeDaysOf(const ListingReach& reach, TimeZone zone);

// Confines an answer over days (a total with its previous value, a series, a top list) to the days
// `whole` holds, for readings that say themselves how they note it: a series leaves out the other
// days; a total or list whose own window is not all held, or whose window before is not, has no
// previous value.
Confined confineToDays(QueryResult& result, const Query& query, const WholeDay& whole, double now,
                       TimeZone zone);

// Takes from an answer the figure of a period none of whose days was read: status "empty", no
// value, no previous value and no points, rather than a 0 it never counted (a series drawn as zeros,
// or its last day standing alone as 0).
void dropFigure(QueryResult& result);

// Takes from an answer the figure of a cut listing that reached no item at all, where no earlier
// reading knows any of its days either: no day was read whole, so the answer has nothing to count
// and shows no figure (dropFigure). True when it took it.
bool dropUncounted(QueryResult& result, const ListingReach& reach);

// Confines an answer over the listing's days to what the listing read whole, and gives the note
// that leads the answer's own. A listing read whole changes nothing and gives none. Where it was
// cut, a total whose own period was read whole loses only its previous value when the period before
// was not ("Stripe's list stopped at 4,000 transactions, inside the period before, so there is no
// comparison."); a total or top list whose own period was cut keeps what was read with the cut note
// and has no previous value; a series leaves out the days not read whole and says so. A period of
// which the listing read nothing (every day of it before the one it stopped in, or no item read at
// all) shows no figure rather than a 0 it never counted (dropFigure).
std::optional<std::string> confineToReach(QueryResult& result, const Query& query, const ListingReach& reach,
                                          double now, TimeZone zone);

}  // namespace morvi
