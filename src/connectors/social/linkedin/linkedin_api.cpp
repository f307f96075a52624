#include "connectors/social/linkedin/linkedin_api.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::linkedin {

bool holdsText(const StringMap& secrets, const char* key) {
  return !FormFields::entry(secrets, key).empty();
}

std::string version(double now) {
  using namespace std::chrono;
  date::year_month month{date::year{2026}, date::month{11}};
  if (std::isfinite(now) && std::abs(now) < 1e15) {
    const auto day = floor<date::days>(sys_seconds(seconds(static_cast<int64_t>(std::floor(now)))));
    const date::year_month_day civil{day};
    month = date::year_month{civil.year(), civil.month()} - date::months{2};
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u", static_cast<int>(month.year()),
                static_cast<unsigned>(month.month()));
  return text;
}

StringMap headers(const std::string& token, double now) {
  return {{"Authorization", "Bearer " + token},
          {"LinkedIn-Version", version(now)},
          {"X-Restli-Protocol-Version", "2.0.0"}};
}

Social::Refresh refresher(const FetchContext& ctx) {
  const StringMap& secrets = ctx.secrets;
  if (!holdsText(secrets, "refresh_token") || !holdsText(secrets, "client_id") ||
      !holdsText(secrets, "client_secret")) {
    return {};
  }
  return [stop = ctx.stop](const StringMap& current, double now) { return renew(current, now, stop); };
}

StringMap renew(const StringMap& secrets, double now, const std::stop_token& stop) {
  const auto refresh = secrets.find("refresh_token");
  const auto id = secrets.find("client_id");
  const auto secret = secrets.find("client_secret");
  if (refresh == secrets.end() || id == secrets.end() || secret == secrets.end()) {
    throw MorviError(MorviError::Kind::auth, "LinkedIn needs a new token. Connect this source again.");
  }
  const HTTPResponse reply = HTTP::send({.method = "POST",
                                         .url = std::string(kWeb) + "/oauth/v2/accessToken",
                                         .form = QueryItems{{"grant_type", "refresh_token"},
                                                            {"refresh_token", refresh->second},
                                                            {"client_id", id->second},
                                                            {"client_secret", secret->second}},
                                         .stop = stop});
  return Social::renewed(secrets, reply, kName, now, kTokenLifetime);
}

bool isOrganisationId(std::string_view id) {
  // LinkedIn's ids are 64-bit integers: at most 19 digits.
  return !id.empty() && id.size() <= 19 &&
         std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

AdminPages pages(const std::string& token, double now, const std::stop_token& stop) {
  const Json reply =
      getJsonObject({.service = kName,
                     .url = std::string(kRest) +
                            "/organizationAcls?q=roleAssignee&role=ADMINISTRATOR&state=APPROVED&count=100",
                     .headers = headers(token, now),
                     .stop = stop});
  AdminPages found;
  std::vector<std::string>& ids = found.ids;
  std::unordered_set<std::string> seen;
  const auto elements = JsonAccess::array(reply, "elements");
  const Json* paging = JsonAccess::dict(reply, "paging");
  const auto total = paging ? JsonAccess::number(*paging, "total") : std::nullopt;
  found.cut = total && *total > static_cast<double>(elements.size());
  for (const Json& element : elements) {
    // A reply holding more than was asked for is not read past the count asked.
    if (ids.size() == kMaxPages) {
      found.cut = true;
      break;
    }
    std::optional<std::string> urn = JsonAccess::string(element, "organization");
    if (!urn) urn = JsonAccess::string(element, "organizationTarget");
    if (!urn || !urn->starts_with(kUrnPrefix)) continue;
    std::string id = urn->substr(std::string_view(kUrnPrefix).size());
    // Only digits reach the addresses the id is later written into as it is.
    if (isOrganisationId(id) && seen.insert(id).second) ids.push_back(std::move(id));
  }
  return found;
}

std::map<std::string, Json> names(const std::string& token, const std::vector<std::string>& ids, double now,
                                  const std::stop_token& stop) {
  std::string list;
  size_t listed = 0;
  for (const std::string& id : ids) {
    if (listed == kMaxPages) break;
    if (!isOrganisationId(id)) continue;
    list += (list.empty() ? "" : ",") + id;
    ++listed;
  }
  if (list.empty()) return {};
  std::map<std::string, Json> found;
  try {
    const HTTPResponse reply =
        HTTP::send({.url = std::string(kRest) + "/organizations?ids=List(" + list + ")",
                    .headers = headers(token, now),
                    .stop = stop});
    if (reply.status < 200 || reply.status > 299) return {};
    const Json body = reply.object();
    if (const Json* results = JsonAccess::dict(body, "results")) {
      for (const auto& [id, organisation] : results->items()) {
        if (organisation.is_object()) found.emplace(id, organisation);
      }
    }
  } catch (const MorviError&) {
    return {};
  }
  return found;
}

}  // namespace morvi::linkedin
