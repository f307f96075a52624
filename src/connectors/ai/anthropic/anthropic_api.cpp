#include "connectors/ai/anthropic/anthropic_api.h"

#include "connectors/shared/day_book.h"
#include "connectors/shared/json_get.h"

namespace morvi::anthropic {

StringMap headers(const std::string& key) {
  return {{"x-api-key", key}, {"anthropic-version", "2026-10-21"}};
}

Json getObject(const std::string& path, const std::string& key, const QueryItems& query,
               std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = headers(key),
                        .query = query,
                        .stop = stop});
}

QueryItems span(double from, double to) {
  return {{"starting_at", utcDayKey(from) + "T00:00:00Z"},
          {"ending_at", utcDayKey(to) + "T00:00:00Z"},
          {"bucket_width", "1d"},
          {"limit", "31"}};
}

}  // namespace morvi::anthropic
