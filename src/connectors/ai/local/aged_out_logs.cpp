#include "connectors/ai/local/aged_out_logs.h"

#include <algorithm>
#include <string>

#include "core/support/numbers.h"

namespace morvi::AgedOutLogs {

// Stored when no file passed over for its age was left unread: every day is in the cache.
constexpr const char* kNothingUnread = "none";

std::string keyOf(UsageTool tool) {
  return std::string(usageToolId(tool)) + ":agedOutUntil";
}

// The recorded instant (itself none when nothing was left unread); none when there is no record
// or it cannot be read.
std::optional<std::optional<double>> recorded(const Cache& cache, const std::string& key) {
  const auto text = cache.kv(key);
  if (!text) return std::nullopt;
  if (*text == kNothingUnread) return std::optional<double>();
  const auto instant = Numbers::finite(Numbers::parseDoubleC(*text));
  if (!instant) return std::nullopt;
  return instant;
}

// Of two instants up to which files were left unread, the one that leaves fewer days unread.
std::optional<double> earlier(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  return std::min(*a, *b);
}

std::optional<double> settle(Cache& cache, UsageTool tool, std::optional<double> found, bool complete) {
  const std::string key = keyOf(tool);
  const auto record = recorded(cache, key);
  const auto until = record ? earlier(*record, found) : found;
  // A scan stopped short may leave files unread that are old by the next scan, so only one that
  // read every changed file may start or change the record.
  if (complete && (!record || *record != until))
    cache.setKV(key, until ? Numbers::formatDouble(*until) : kNothingUnread);
  return until;
}

}  // namespace morvi::AgedOutLogs
