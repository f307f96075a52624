#include "connectors/ai/local/aged_out_logs.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/support/numbers.h"

namespace morvi::AgedOutLogs {

// Stored for U when no file passed over for its age was left unread: every day is in the cache.
constexpr std::string_view kNothingUnread = "none";
constexpr char kSeparator = '|';

// What the last scan that read every changed file left: when it ran, and up to when files passed
// over for their age were left unread (none: no file was).
struct Record {
  double scanned = 0;
  std::optional<double> unreadUntil;
};

std::string keyOf(UsageTool tool) {
  return std::string(usageToolId(tool)) + ":agedOutUntil";
}

std::string textOf(const Record& record) {
  return Numbers::formatDouble(record.scanned) + kSeparator +
         (record.unreadUntil ? Numbers::formatDouble(*record.unreadUntil) : std::string(kNothingUnread));
}

// None when there is no record or it cannot be read. An earlier version stored U alone; without
// S it cannot tell which files grew old since, so it counts as no record.
std::optional<Record> recorded(const Cache& cache, const std::string& key) {
  const auto text = cache.kv(key);
  if (!text) return std::nullopt;
  const std::string_view value = *text;
  const auto separator = value.find(kSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  const auto scanned = Numbers::finite(Numbers::parseDoubleC(value.substr(0, separator)));
  if (!scanned) return std::nullopt;
  const std::string_view until = value.substr(separator + 1);
  if (until == kNothingUnread) return Record{*scanned, std::nullopt};
  const auto instant = Numbers::finite(Numbers::parseDoubleC(until));
  if (!instant) return std::nullopt;
  return Record{*scanned, instant};
}

// Of two instants up to which files were left unread, the one that leaves more days unread.
std::optional<double> later(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::optional<double> settle(Cache& cache, UsageTool tool, std::optional<double> found, double now,
                             bool complete) {
  const std::string key = keyOf(tool);
  std::optional<double> until = found;
  if (const auto record = recorded(cache, key)) {
    // `found` is the newest file passed over: when it is not after S, none is.
    const bool newlyUnread = found && *found > record->scanned;
    until = later(record->unreadUntil, newlyUnread ? found : std::nullopt);
  }
  if (complete) cache.setKV(key, textOf({now, until}));
  return until;
}

}  // namespace morvi::AgedOutLogs
