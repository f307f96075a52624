#include "connectors/web_analytics/bing/bing_api.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>

#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::bing {

constexpr const char* kApi = "https://ssl.bing.com/webmaster/api.svc/json/";
constexpr size_t kErrorTextBytes = 300;
// Bing stamps a day's figures at the day's start in the account's zone; half a day later is safely
// inside the UTC day they belong to.
constexpr double kStampShift = 43'200;

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool wellFormed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

MorviError failure(int status, std::string_view body) {
  const std::string text = errorText(body);
  if (status == 400 || status == 401 || status == 403 || text.find("InvalidApiKey") != std::string::npos) {
    return {MorviError::Kind::auth, "Bing refused this API key."};
  }
  if (status == 429 || text.find("ThrottleUser") != std::string::npos) {
    return {MorviError::Kind::rateLimited, "Bing Webmaster Tools is rate limiting requests."};
  }
  return {MorviError::Kind::provider, "Bing Webmaster Tools answered " + std::to_string(status) + "."};
}

std::string errorText(std::string_view body) {
  size_t end = std::min(body.size(), kErrorTextBytes);
  // A multi-byte character cut by the limit is left out whole rather than spoiling the text.
  if (end < body.size()) {
    while (end > 0 && isContinuation(body[end])) --end;
  }
  const std::string_view head = body.substr(0, end);
  return wellFormed(head) ? std::string(head) : std::string();
}

std::vector<Json> get(const std::string& method, const std::string& key,
                      const std::optional<std::string>& site, const std::stop_token& stop) {
  QueryItems query{{"apikey", key}};
  if (site) query.emplace_back("siteUrl", *site);
  const HTTPResponse response = HTTP::send({.url = kApi + method, .query = std::move(query), .stop = stop});
  if (response.status == 200) {
    if (const auto reply = JsonCodec::parse(response.data); reply && reply->is_object()) {
      std::vector<Json> rows;
      for (const Json& row : JsonAccess::array(*reply, "d")) rows.push_back(row);
      return rows;
    }
  }
  throw failure(response.status, response.data);
}

std::optional<std::string> day(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + open + 1;
  const char* last = text.data() + text.size();
  const char* digits = first;
  while (digits != last && *digits >= '0' && *digits <= '9') ++digits;
  int64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(first, digits, milliseconds);
  if (first == digits || error != std::errc() || end != digits) return std::nullopt;
  std::string key = Days::string(static_cast<double>(milliseconds) / 1000 + kStampShift, Days::utc());
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace morvi::bing
