#pragma once

// A day book: the local history of a service that can only be read as figures per calendar day.
// For every day read it holds the day's total of each metric and, per dimension, each label's
// share of it. A connector loads its book from the cache's key-value table, puts in the days it
// has just read, saves it, and answers from it instead of asking the service again for days it
// already holds.
//
// Every day is a UTC calendar day; a day key is its "yyyy-MM-dd" text, and keys sort as text in
// calendar order. Dates are seconds since 1970, the first instant (00:00 UTC) of a day wherever a
// day is meant.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/query_result.h"
#include "core/storage/cache.h"
#include "core/support/days.h"

namespace morvi {

struct DayBook {
  struct Entry {
    std::map<std::string, double> m;  // metric id → the day's total
    // dimension id → label → metric id → the label's share of the day's total
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> by;

    // Adds the value to the metric's total and, only when both a dimension and a label are given,
    // to the label's share, starting from 0 where nothing is held yet. Values are added as they
    // come, so a credit (negative) lowers the totals. A non-finite value counts as absent and
    // changes nothing, and so does a value whose sum would leave a double's range.
    void add(const std::string& metric, double value, const std::optional<std::string>& dim = std::nullopt,
             const std::optional<std::string>& label = std::nullopt);

    bool operator==(const Entry&) const = default;
  };

  // An entry without figures still counts: the day was read and had nothing to report.
  std::map<std::string, Entry> days;

  // The stored text never holds more than this many days, the latest ones.
  static constexpr size_t maxStoredDays = 400;
  // The most rows top() gives.
  static constexpr size_t maxTopRows = 12;

  // The book stored under the key; an empty book when there is none, the cache cannot be read or
  // the stored text is unreadable (the text stays until the next save replaces it). Never fails.
  static DayBook load(const Cache& cache, const std::string& key);
  // Stores the 400 latest days under the key, replacing what was there; the book itself keeps all
  // its days. A book holding a non-finite figure is not written, so a readable stored book is never
  // replaced by one that would load empty. Never fails.
  void save(Cache& cache, const std::string& key) const;

  // The stored form: compact JSON {"days": {key: {"m": {...}, "by": {...}}}}; none when a figure is
  // not finite.
  std::optional<std::string> encode() const;
  // Reads the stored form; none unless "days", and "m" and "by" of every entry, are present with
  // the right JSON types all through.
  static std::optional<DayBook> decode(std::string_view text);

  // Day key → the metric's total, for the days that hold the metric.
  DayMap series(const std::string& metric) const;

  // The first day from `from` on that must be read from the service again: a day from `settled` on
  // (such days are never final) or one the book has no entry for; `to` when every day before `to`
  // is held and settled, or when `from` is not earlier than `to`.
  double firstGap(double from, double to, double settled) const;

  // Each label's sum of the metric over `days` days from `from`, for the labels the dimension holds
  // on those days (a label that appears only without the metric sums to 0). Zero or fewer days:
  // empty.
  std::map<std::string, double> totals(const std::string& dim, const std::string& metric, double from,
                                       int days) const;

  // The labels whose totals() sum is above 0, largest first, equal sums in ascending label order;
  // at most 12 rows without extra text.
  std::vector<Row> top(const std::string& dim, const std::string& metric, double from, int days) const;

  bool operator==(const DayBook&) const = default;
};

// The day n days after (n < 0: before) the given day, counted on the UTC calendar; the day itself
// when the calendar cannot place it.
double utcDayAfter(double day, int n);

// The day key of a date on the UTC calendar.
std::string utcDayKey(double date);

}  // namespace morvi
