#pragma once

#include <initializer_list>
#include <string>

#include "core/support/json_codec.h"
#include "support/test_calendar.h"

namespace morvi::cloudflare_test {

using namespace morvi::test;

inline constexpr const char* kCloudflareHost = "api.cloudflare.com";
inline constexpr const char* kGraphQL = "/client/v4/graphql";
inline constexpr const char* kZoneTag = "0123456789abcdef0123456789abcdef";

// One daily group of day T + offset.
inline Json trafficRow(int offset, double requests, Json countries = nullptr) {
  Json sum{{"requests", requests},
           {"pageViews", requests / 2},
           {"cachedRequests", requests / 4},
           {"bytes", requests * 1000},
           {"threats", 1}};
  if (!countries.is_null()) sum["countryMap"] = countries;
  return {{"dimensions", {{"date", utcCalendar().key(offset)}}}, {"sum", sum}, {"uniq", {{"uniques", 10}}}};
}

inline Json zoneReply(const Json& zone) {
  return {{"data", {{"viewer", {{"zones", Json::array({zone})}}}}}, {"errors", nullptr}};
}

inline Json trafficReply(const Json& rows) {
  return zoneReply({{"httpRequests1dGroups", rows}});
}

inline Json trafficReply(std::initializer_list<Json> rows) {
  Json list = Json::array();
  for (const Json& row : rows) list.push_back(row);
  return trafficReply(list);
}

inline Json messagesReply(const std::string& message) {
  return {{"data", nullptr}, {"errors", Json::array({{{"message", message}}})}};
}

}  // namespace morvi::cloudflare_test
