/*
 * Speaks Umami's HTTP API for both the cloud service and self-hosted servers. root turns the
 * stored address into the base that the other functions take, and request chooses the credential
 * header by that base. get sends such a request, login trades a username and password for a token,
 * and websites pages through the list with get. No state is kept, so callers carry the base and
 * token from call to call.
 */
#include "connectors/analytics/umami/umami_api.h"

#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/self_hosted_address.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"
#include "core/support/white_space.h"

namespace morvi::umami {

std::string root(const StringMap& meta) {
  std::string address = SelfHostedAddress::base(WhiteSpace::trim(FormFields::entry(meta, "base")), "");
  if (address.empty()) return kCloudAPI;
  if (address.ends_with("/api")) address.resize(address.size() - 4);
  return address + "/api";
}

HTTPRequest request(const std::string& base, const std::string& path, const std::string& token,
                    const QueryItems& query, const std::stop_token& stop) {
  // The choice rests on an exact text match with kCloudAPI, so the base should come from root. The
  // cloud address spelled any other way would get a Bearer header.
  StringMap headers = base == kCloudAPI ? StringMap{{"x-umami-api-key", token}} : bearerAuth(token);
  headers.emplace("Accept", "application/json");
  return {.url = base + path, .headers = std::move(headers), .query = query, .stop = stop};
}

HTTPResponse get(const std::string& base, const std::string& path, const std::string& token,
                 const QueryItems& query, const std::stop_token& stop) {
  return callRefusable(kName, request(base, path, token, query, stop));
}

// A reply counts as a login only if it holds a token that is not empty. The two-factor flag is
// looked at after that, and raises the invalid kind, not auth, because repeating the same password
// would not help.
std::string login(const std::string& base, const std::string& username, const std::string& password,
                  const std::stop_token& stop) {
  const Json reply = HTTP::call(kName, {.method = "POST",
                                        .url = base + "/auth/login",
                                        .json = Json{{"username", username}, {"password", password}},
                                        .stop = stop})
                         .object();
  if (auto token = JsonAccess::string(reply, "token"); token && !token->empty()) return *token;
  const auto twoFactor = reply.find("requiresTwoFactor");
  if (twoFactor != reply.end() && *twoFactor == true) {
    throw MorviError(MorviError::Kind::invalid,
                     "This Umami account uses two-factor sign-in. Create an API key under Settings, API keys "
                     "and use that instead.");
  }
  throw MorviError(MorviError::Kind::auth, "Umami did not accept that username and password.");
}

ListedItems websites(const std::string& base, const std::string& token, const std::stop_token& stop) {
  ListedItems listed;
  SeenIds seen;
  for (int page = 1;; ++page) {
    const Json reply = get(base, "/websites", token,
                           {{"page", std::to_string(page)},
                            {"pageSize", std::to_string(kPageSize)},
                            {"includeTeams", "true"}},
                           stop)
                           .object();
    const auto data = JsonAccess::array(reply, "data");
    // `seen` spans all pages, so a website that turns up again on a later page is not added twice.
    const auto fresh = seen.freshOf(data);
    listed.items.insert(listed.items.end(), fresh.begin(), fresh.end());
    // A page of websites already listed is Umami repeating itself: what follows cannot be trusted.
    listed.cut = !data.empty() && fresh.empty();
    const auto count = JsonAccess::number(reply, "count");
    if (count) listed.total = *count;
    // Stops on a repeated page, a short page, a missing count, or once the count is reached. With
    // a count of 200, the second full page ends the loop without asking for an empty third.
    if (listed.cut || data.size() < kPageSize || !count || static_cast<double>(listed.items.size()) >= *count)
      return listed;
    // Reached only while the count still exceeds what is listed. Five full pages with a count of
    // 500 return above uncut; with a count of 620 they are marked as cut.
    if (page == kMaxPages) {
      listed.cut = true;
      return listed;
    }
  }
}

}  // namespace morvi::umami
