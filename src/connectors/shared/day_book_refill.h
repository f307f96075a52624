#pragma once

// Keeping a day book current with as few service calls as possible. Days before the day two days
// before today are settled: read once, then kept as stored. The two days before today, today and
// any later day are read again at every refill, and so is every day from the first one the book
// lacks. "Now" is always the fetch context's time.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "connectors/shared/day_book.h"
#include "core/model/query.h"
#include "core/storage/cache.h"

namespace morvi {

// Reads the days from `start` (00:00 UTC of the first day) up to `end` (00:00 UTC of the day after
// the last, exclusive) from a service: an entry for every day the service reported, an empty one
// for a reported day without figures. Throws the service's MorviError.
using DayLoader = std::function<std::map<std::string, DayBook::Entry>(double start, double end)>;

// The start (00:00 UTC) of the UTC day of the date.
double today(double date);

// The earliest day the queries need: the first day of the previous window for a total (its answer
// carries the previous period), the first day of the window for any other kind; moved back by
// `extra` days. No queries: today.
double earliestDay(const std::vector<Query>& queries, double now, int extra);

// Loads the book under the key, asks the loader for every day from the first gap at or after
// `from` through today, puts each returned day in whole (replacing the old entry), saves the book
// and answers it as merged (before the save's 400-day trim). The loader is called at every refill,
// for today at least. A loader failure is thrown unchanged, and then nothing is stored.
DayBook refreshed(Cache& cache, const std::string& key, double from, double now, const DayLoader& load);

}  // namespace morvi
