#include "connectors/ops/cloudflare/cloudflare_connector.h"
#include "connectors/shared/bearer_auth.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

// Seconds to hold back when a rate limit names no time.
constexpr double kDefaultRetry = 300;

std::vector<std::string> messages(const Json& body) {
  std::vector<std::string> found;
  for (const Json& error : JsonAccess::array(body, "errors")) {
    if (std::optional<std::string> message = JsonAccess::string(error, "message"))
      found.push_back(std::move(*message));
  }
  return found;
}

std::optional<Json> firstZone(const Json& body) {
  const Json* data = JsonAccess::dict(body, "data");
  const Json* viewer = data ? JsonAccess::dict(*data, "viewer") : nullptr;
  if (!viewer) return std::nullopt;
  const auto zones = JsonAccess::array(*viewer, "zones");
  if (zones.empty()) return std::nullopt;
  return zones.front().get();
}

}  // namespace

CloudflareConnector::GraphQLReply CloudflareConnector::graphql(const std::string& token,
                                                               const std::string& query,
                                                               const std::stop_token& stop) {
  const HTTPResponse reply = HTTP::send({.method = "POST",
                                         .url = std::string(kApi) + "/graphql",
                                         .headers = bearerAuth(token),
                                         .json = Json{{"query", query}, {"variables", Json::object()}},
                                         .stop = stop});
  if (reply.status == 401 || reply.status == 403) {
    throw MorviError(MorviError::Kind::auth,
                     "Cloudflare refused the token. It needs Zone, Analytics, Read for this zone.");
  }
  if (reply.status == 429) {
    throw MorviError(MorviError::Kind::rateLimited, "Cloudflare is rate limiting requests.",
                     HTTP::retryAfter(reply.headers).value_or(kDefaultRetry));
  }
  std::optional<Json> parsed = JsonCodec::parse(reply.data);
  const Json body = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
  std::vector<std::string> errors = messages(body);
  const bool success = reply.status >= 200 && reply.status < 300;
  if (reply.status >= 500 || (!success && errors.empty())) {
    throw MorviError(MorviError::Kind::provider, "Cloudflare answered " + std::to_string(reply.status) + ".");
  }
  return {.zone = firstZone(body), .errors = std::move(errors)};
}

double CloudflareConnector::value(std::string_view metric, const std::vector<Day>& days) {
  double requests = 0, pageviews = 0, cached = 0, bytes = 0, threats = 0, uniques = 0;
  for (const Day& day : days) {
    requests += day.requests;
    pageviews += day.pageviews;
    cached += day.cached;
    bytes += day.bytes;
    threats += day.threats;
    uniques += day.uniques;
  }
  if (metric == "requests") return requests;
  if (metric == "pageviews") return pageviews;
  if (metric == "visitors") return uniques;
  if (metric == "bandwidth") return bytes;
  if (metric == "threats") return threats;
  return requests > 0 ? cached / requests * 100 : 0;
}

}  // namespace morvi
