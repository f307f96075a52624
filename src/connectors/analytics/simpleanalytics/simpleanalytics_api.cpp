/*
 * Builds and sends the statistics request for one site, and holds the header set and host name
 * check used around it. stats turns two day boundaries into calendar dates in the computer's zone,
 * encodes the site into the path and hands the request to getJsonObject. Nothing is kept between
 * calls, so the secrets come in with each one.
 */
#include "connectors/analytics/simpleanalytics/simpleanalytics_api.h"

#include <algorithm>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::simpleanalytics {

// The character ranges are compared directly, so the locale has no say in what counts as a letter.
bool isHostName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxHostName && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

StringMap headers(const StringMap& secrets) {
  StringMap headers{{"Api-Key", std::string(FormFields::entry(secrets, "key"))},
                    {"Content-Type", "application/json"}};
  // Without a user ID the header is left out, not sent empty.
  if (const std::string_view user = FormFields::entry(secrets, "user"); !user.empty()) {
    headers.emplace("User-Id", std::string(user));
  }
  return headers;
}

Json stats(const std::string& site, const StringMap& secrets, const std::vector<std::string>& fields,
           double start, double end, int limit, const std::stop_token& stop) {
  const TimeZone tz = Days::currentZone();
  // `end` is exclusive but the request names its last day, so a window from 1 May to 8 May is sent
  // as 1 May to 7 May.
  const QueryItems query{{"version", "6"},
                         {"fields", FormFields::joinedList(fields)},
                         {"start", Days::string(start, tz)},
                         {"end", Days::string(Days::add(-1, end, tz), tz)},
                         {"timezone", Days::currentZoneName()},
                         {"limit", std::to_string(limit)},
                         {"info", "false"}};
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + "/" + HTTP::encode(site) + ".json",
                        .headers = headers(secrets),
                        .query = query,
                        .stop = stop});
}

}  // namespace morvi::simpleanalytics
