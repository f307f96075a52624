#pragma once

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/social/social_history.h"
#include "connectors/social/social_tokens.h"
#include "core/engine/connector.h"
#include "core/engine/series_math.h"

namespace morvi::linkedin {

// The provider's name in logs and error messages.
constexpr const char* kName = "LinkedIn";
// The longest an access token lives, as LinkedIn documents it: 60 days.
constexpr double kTokenLifetime = 60 * 86400;
constexpr const char* kRest = "https://api.linkedin.com/rest";
constexpr const char* kWeb = "https://www.linkedin.com";
constexpr const char* kWebDomain = "linkedin.com";
constexpr const char* kUrnPrefix = "urn:li:organization:";
// Reports and follower counts are asked again only after this many seconds.
constexpr double kKeepFor = 10800;
// The most pages kept from the admin list: the number the list request asks for.
constexpr size_t kMaxPages = 100;
constexpr const char* kFiguresTooLarge = "LinkedIn sent figures too large to add up.";
constexpr const char* kImpossibleFigures = "LinkedIn sent a negative count, which cannot be right.";

// The "LinkedIn-Version" header: the UTC month two calendar months before now, "yyyyMM".
std::string version(double now);
// The headers of every REST request.
StringMap headers(const std::string& token, double now);
// The renewal of withToken when the secrets hold a refresh token and the app's client id and
// secret; none otherwise (a refused token then fails the call).
Social::Refresh refresher(const FetchContext& ctx);
StringMap renew(const StringMap& secrets, double now, const std::stop_token& stop = {});

// An organisation id: 1 to 19 digits, so it can stand in an address as it is.
bool isOrganisationId(std::string_view id);
// The ids of the organisations the token's member administers, first appearance first, at most
// kMaxPages of them, and whether LinkedIn has more than were kept (it counts more in its paging, or
// sent more than the count asked for).
struct AdminPages {
  std::vector<std::string> ids;
  bool cut = false;
};
AdminPages pages(const std::string& token, double now, const std::stop_token& stop = {});
// Organisation id to its organisation object, for the first kMaxPages ids; empty when the lookup
// fails in any way.
std::map<std::string, Json> names(const std::string& token, const std::vector<std::string>& ids, double now,
                                  const std::stop_token& stop = {});

// Metric id to the report kind ("followers", "shares", "pages") that serves it.
const std::map<std::string, std::string>& reports();
// Metric id to its UTC day map, of one report kind from `from` on; kept three hours.
using Report = std::map<std::string, DayMap>;
Report report(const FetchContext& ctx, const std::string& token, const ProjectRecord& project,
              const std::string& kind, double from);
// The page's followers, kept three hours; none when LinkedIn's reply does not hold it.
std::optional<double> followerCount(const FetchContext& ctx, const std::string& token,
                                    const ProjectRecord& project);

}  // namespace morvi::linkedin
