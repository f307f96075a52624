#include "connectors/launch/producthunt/producthunt_api.h"

#include <algorithm>

#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/text.h"

namespace morvi::producthunt {

constexpr size_t kErrorTextLength = 160;
constexpr const char* kPostSelection = "id name slug tagline votesCount thumbnail { url }";

// The service's reason: the shared reader's, else Product Hunt's own OAuth shape, an error object
// with "error_description" or "error" in the "errors" list.
std::string errorText(const HTTPResponse& response) {
  if (std::string text = HTTP::errorText(response.data); !text.empty()) return text;
  const std::optional<Json> body = JsonCodec::parse(response.data);
  if (!body || !body->is_object()) return {};
  const auto errors = body->find("errors");
  if (errors == body->end() || !errors->is_array() || errors->empty() || !errors->front().is_object())
    return {};
  for (const char* key : {"error_description", "error"}) {
    const auto found = errors->front().find(key);
    if (found != errors->front().end() && found->is_string())
      return Text::firstCharacters(found->get<std::string>(), kErrorTextLength);
  }
  return {};
}

bool isSlug(std::string_view text) {
  constexpr size_t kMaxSlugLength = 121;
  const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (text.empty() || text.size() > kMaxSlugLength || !lowerOrDigit(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [&](char c) { return lowerOrDigit(c) || c == '_' || c == '-'; });
}

Json gql(const std::string& token, const std::string& query, const Json& variables, std::stop_token stop) {
  const HTTPResponse response =
      HTTP::send({.method = "POST",
                  .url = kEndpoint,
                  .headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}},
                  .json = Json{{"query", query}, {"variables", variables}},
                  .stop = stop});
  const std::string text = errorText(response);
  if (response.status == 401 || response.status == 403) {
    throw MorviError(MorviError::Kind::auth,
                     std::string("Product Hunt refused the token") + (text.empty() ? "." : ": " + text));
  }
  if (response.status == 429) {
    throw MorviError(MorviError::Kind::rateLimited, "Product Hunt is rate limiting requests.",
                     HTTP::retryAfter(response.headers));
  }
  if (response.status >= 200 && response.status < 300 && text.empty()) {
    const Json body = response.object();
    const auto data = body.find("data");
    return data != body.end() && data->is_object() ? *data : Json::object();
  }
  throw MorviError(MorviError::Kind::provider,
                   "Product Hunt answered " + (text.empty() ? std::to_string(response.status) : text) + ".");
}

std::optional<Json> viewer(const std::string& token, const std::string& selection, std::stop_token stop) {
  Json data;
  try {
    data = gql(token, "query { viewer { user { " + selection + " } } }", Json::object(), stop);
  } catch (const MorviError& error) {
    if (error.kind() == MorviError::Kind::provider) return std::nullopt;
    throw;
  }
  const auto viewerObject = data.find("viewer");
  if (viewerObject == data.end() || !viewerObject->is_object()) return std::nullopt;
  const auto user = viewerObject->find("user");
  if (user == viewerObject->end() || !user->is_object()) return std::nullopt;
  return *user;
}

std::vector<std::pair<std::string, std::optional<Json>>> posts(const std::vector<std::string>& slugs,
                                                               const std::string& token,
                                                               std::stop_token stop) {
  std::vector<std::pair<std::string, std::optional<Json>>> found;
  std::string fields;
  for (size_t i = 0; i < slugs.size(); ++i) {
    if (!isSlug(slugs[i])) continue;
    fields += (fields.empty() ? "" : " ") + ("p" + std::to_string(i)) + ": post(slug: \"" + slugs[i] +
              "\") { " + kPostSelection + " }";
  }
  const Json data =
      fields.empty() ? Json::object() : gql(token, "query { " + fields + " }", Json::object(), stop);
  for (size_t i = 0; i < slugs.size(); ++i) {
    const auto post = data.find("p" + std::to_string(i));
    const bool usable = isSlug(slugs[i]) && post != data.end() && post->is_object();
    found.emplace_back(slugs[i], usable ? std::optional<Json>(*post) : std::nullopt);
  }
  return found;
}

}  // namespace morvi::producthunt
