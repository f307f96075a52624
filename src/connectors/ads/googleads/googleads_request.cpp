#include <algorithm>

#include "connectors/ads/googleads/googleads_api.h"
#include "core/model/morvi_error.h"
#include "core/support/http_failure.h"
#include "core/support/json_access.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::googleads {

constexpr size_t kErrorCharacters = 200;

bool isBatchList(const Json& body) {
  return body.is_array() && std::ranges::all_of(body, [](const Json& item) { return item.is_object(); });
}

// The object that carries "error": the reply itself, or the first batch of a stream.
Json envelope(const std::string& data) {
  const auto body = JsonCodec::parse(data);
  if (!body) return Json::object();
  if (body->is_object()) return *body;
  if (isBatchList(*body) && !body->empty()) return body->front();
  return Json::object();
}

// The first detailed error message, else the error's own message.
std::string errorText(const Json& error) {
  for (const Json& detail : JsonAccess::array(error, "details")) {
    const auto errors = detail.find("errors");
    if (errors == detail.end() || !errors->is_array() || errors->empty() || !errors->front().is_object())
      continue;
    if (auto message = JsonAccess::string(errors->front(), "message")) return *message;
  }
  return JsonAccess::string(error, "message").value_or("");
}

// Quota errors name their wait in the body ("8962s", a protobuf Duration) and send no Retry-After.
std::optional<double> quotaDelay(const Json& error) {
  for (const Json& detail : JsonAccess::array(error, "details")) {
    for (const Json& entry : JsonAccess::array(detail, "errors")) {
      const Json* details = JsonAccess::dict(entry, "details");
      const Json* quota = details ? JsonAccess::dict(*details, "quotaErrorDetails") : nullptr;
      const auto delay = quota ? JsonAccess::string(*quota, "retryDelay") : std::nullopt;
      if (!delay || !delay->ends_with('s')) continue;
      const auto seconds = Numbers::finite(Numbers::parseDoubleC(delay->substr(0, delay->size() - 1)));
      if (seconds && *seconds > 0) return seconds;
    }
  }
  return std::nullopt;
}

MorviError adsFailure(const HTTPResponse& response) {
  const Json body = envelope(response.data);
  const Json* error = JsonAccess::dict(body, "error");
  const Json none = Json::object();
  const Json& details = error != nullptr ? *error : none;
  const std::string status = JsonAccess::string(details, "status").value_or("");
  const std::string text = Text::firstCharacters(errorText(details), kErrorCharacters);
  const std::string ending = text.empty() ? "." : ": " + text;
  if (response.status == 429 || status == "RESOURCE_EXHAUSTED") {
    auto wait = HTTP::retryAfter(response.headers);
    if (!wait) wait = quotaDelay(details);
    return MorviError(MorviError::Kind::rateLimited, "Google Ads has no API quota left for now.", wait);
  }
  if (response.status == 401 || status == "UNAUTHENTICATED") {
    return MorviError(MorviError::Kind::auth, "Google Ads needs you to sign in again.");
  }
  if (response.status == 403) return MorviError(MorviError::Kind::auth, "Google Ads refused access" + ending);
  return MorviError(MorviError::Kind::provider,
                    "Google Ads answered " + std::to_string(response.status) + ending);
}

void appendResults(const Json& batch, std::vector<Json>& rows) {
  for (const Json& row : JsonAccess::array(batch, "results")) rows.push_back(row);
}

HTTPResponse call(const GoogleRequester& google, const std::string& method, const std::string& address,
                  const std::optional<std::string>& login, const std::optional<Json>& json) {
  HTTPRequest request{.method = method, .url = address, .json = json};
  if (login && !login->empty()) request.headers["login-customer-id"] = *login;
  HTTPResponse response = google.send(std::move(request));
  if (response.status >= 200 && response.status <= 299) return response;
  throw adsFailure(response);
}

std::vector<Json> search(const GoogleRequester& google, const std::string& customer,
                         const std::optional<std::string>& login, const std::string& query) {
  const std::string address =
      std::string(kAPI) + kVersion + "/customers/" + HTTP::encode(customer) + "/googleAds:searchStream";
  const Json body = call(google, "POST", address, login, Json{{"query", query}}).json();
  std::vector<Json> rows;
  if (isBatchList(body)) {
    for (const Json& batch : body) appendResults(batch, rows);
  } else if (body.is_object()) {
    appendResults(body, rows);
  }
  return rows;
}

}  // namespace morvi::googleads
