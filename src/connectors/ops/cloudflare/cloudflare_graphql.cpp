#include "connectors/ops/cloudflare/cloudflare_graphql.h"

#include <algorithm>
#include <cctype>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/shared/bearer_auth.h"
#include "core/model/morvi_error.h"
#include "core/support/error_body.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"

namespace morvi::cloudflare {

// Seconds to hold back when a rate limit names no time.
constexpr double kDefaultRetry = 300;
// A rate-limit message says what it is and names its wait at its start: nothing past this is read,
// so a message of megabytes costs no more than a sentence.
constexpr size_t kReadCharacters = 300;

std::vector<std::string> messages(const Json& body) {
  std::vector<std::string> found;
  for (const Json& error : JsonAccess::array(body, "errors")) {
    if (found.size() == ErrorBody::kMostItems) break;
    if (std::optional<std::string> message = JsonAccess::string(error, "message"))
      found.push_back(std::move(*message));
  }
  return found;
}

// The messages of a reply that failed: the reply is read as it streams past, never built into a tree.
std::vector<std::string> failureMessages(std::string_view data) {
  std::vector<std::string> found;
  std::optional<ErrorBody::Members> body = ErrorBody::read(data);
  if (!body) return found;
  for (ErrorBody::Item& item : body->errorItems) {
    if (const auto message = item.members.find("message"); message != item.members.end())
      found.push_back(std::move(message->second));
  }
  return found;
}

// The first "<1 to 6 digits><spaces><second, minute or hour>" of a message, in seconds. A longer
// run of digits offers only its last six.
std::optional<double> namedWait(std::string_view text) {
  const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t start = 0; start < text.size();) {
    if (!isDigit(text[start])) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    const size_t first = end - std::min<size_t>(end - start, 6);
    size_t unit = end;
    while (unit < text.size() && std::isspace(static_cast<unsigned char>(text[unit])) != 0) ++unit;
    const std::string_view rest = text.substr(unit);
    const double count = std::stod(std::string(text.substr(first, end - first)));
    if (rest.starts_with("second")) return count;
    if (rest.starts_with("minute")) return count * 60;
    if (rest.starts_with("hour")) return count * 3600;
    start = end;
  }
  return std::nullopt;
}

// The wait a GraphQL rate-limit message asks for: these arrive with status 200, as "rate limiter
// budget depleted, try again after 5 minutes" or "quota exceeded, please repeat your request in the
// next minute"; none for any other message. A message that names no wait gets the default.
std::optional<double> rateLimitWait(std::string_view message) {
  const std::string text = HTTPAscii::lower(message.substr(0, kReadCharacters));
  const bool limited = text.find("rate limit") != std::string::npos ||
                       text.find("quota exceeded") != std::string::npos ||
                       text.find("limit reached") != std::string::npos;
  if (!limited) return std::nullopt;
  if (const std::optional<double> named = namedWait(text)) return named;
  if (text.find("next minute") != std::string::npos) return 60;
  return kDefaultRetry;
}

std::optional<Json> firstZone(const Json& body) {
  const Json* data = JsonAccess::dict(body, "data");
  const Json* viewer = data ? JsonAccess::dict(*data, "viewer") : nullptr;
  if (!viewer) return std::nullopt;
  const auto zones = JsonAccess::array(*viewer, "zones");
  if (zones.empty()) return std::nullopt;
  return zones.front().get();
}

GraphQLReply graphql(const std::string& token, const std::string& query, const std::stop_token& stop) {
  const HTTPResponse reply = HTTP::send({.method = "POST",
                                         .url = std::string(kApi) + "/graphql",
                                         .headers = bearerAuth(token),
                                         .json = Json{{"query", query}, {"variables", Json::object()}},
                                         .stop = stop});
  if (reply.status == 401 || reply.status == 403) {
    std::string reason = HTTP::errorText(reply.data);
    while (reason.ends_with('.')) reason.pop_back();
    throw MorviError(MorviError::Kind::auth, "Cloudflare refused the token" +
                                                 (reason.empty() ? "" : ": " + reason) +
                                                 ". It needs Zone, Analytics, Read for this zone.");
  }
  if (reply.status == 429) {
    throw MorviError(MorviError::Kind::rateLimited, "Cloudflare is rate limiting requests.",
                     HTTP::retryAfter(reply.headers).value_or(kDefaultRetry));
  }
  if (reply.status >= 500) throw HTTP::failure(kName, reply);
  const bool success = reply.status >= 200 && reply.status < 300;
  std::optional<Json> parsed = success ? JsonCodec::parse(reply.data) : std::nullopt;
  const Json body = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
  std::vector<std::string> errors = success ? messages(body) : failureMessages(reply.data);
  if (!success && errors.empty()) throw HTTP::failure(kName, reply);
  for (const std::string& error : errors) {
    if (const std::optional<double> wait = rateLimitWait(error))
      throw MorviError(MorviError::Kind::rateLimited, "Cloudflare is rate limiting requests.", *wait);
  }
  return {.zone = firstZone(body), .errors = std::move(errors)};
}

}  // namespace morvi::cloudflare
