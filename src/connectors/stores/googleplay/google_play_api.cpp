#include "connectors/stores/googleplay/google_play_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "core/support/json_access.h"

namespace morvi::googleplay {

constexpr const char* kAppSearchPath = "/v1beta1/apps:search";

bool isSeparator(char c) {
  return c == ',' || c == ' ' || c == '\n' || c == ';';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

ServiceAccount sourceAccount(const FetchContext& ctx) {
  return serviceAccount(serviceSecret(ctx, "key", kName));
}

HTTPResponse call(const ServiceAccount& account, const std::string& method, const std::string& url,
                  QueryItems query, std::optional<Json> json, std::stop_token stop) {
  const std::string token = GoogleServiceTokens::shared().token(account, stop);
  try {
    return HTTP::call(kName, {.method = method,
                              .url = url,
                              .headers = bearerAuth(token),
                              .query = std::move(query),
                              .json = std::move(json),
                              .stop = std::move(stop)});
  } catch (const MorviError& error) {
    if (error.kind() == MorviError::Kind::auth) GoogleServiceTokens::shared().forget(account);
    throw;
  }
}

Apps apps(const ServiceAccount& account, std::stop_token stop) {
  Apps out;
  out.cut = readPages(
      {.by = PageBy::cursor,
       .url = std::string(kReporting) + kAppSearchPath,
       .query = {{"pageSize", "1000"}},
       .param = "pageToken",
       .maxPages = kMaxPages},
      [&](const std::string& url, const QueryItems& query) {
        return call(account, "GET", url, query, std::nullopt, stop).object();
      },
      [&](const Json& reply) {
        for (const Json& app : JsonAccess::array(reply, "apps")) {
          const auto package = JsonAccess::string(app, "packageName");
          if (package)
            out.named.emplace_back(*package, JsonAccess::string(app, "displayName").value_or(*package));
        }
        return PageStep::to(JsonAccess::string(reply, "nextPageToken"));
      });
  return out;
}

std::vector<std::string> packages(std::string_view text) {
  std::vector<std::string> out;
  size_t begin = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i])) continue;
    std::string_view piece = text.substr(begin, i - begin);
    while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    begin = i + 1;
  }
  return out;
}

}  // namespace morvi::googleplay
