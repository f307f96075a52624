#pragma once

// TikTok's API for developers: its addresses, the token exchange, the error envelope around every
// reply, and the user and video reads.

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "connectors/shared/listing_reach.h"
#include "connectors/social/social_history.h"
#include "connectors/social/social_tokens.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi::tiktok {

// The provider's name in logs and error messages.
constexpr const char* kName = "TikTok";
// The longest an access token lives, as TikTok documents it: 24 hours.
constexpr double kTokenLifetime = 86400;
constexpr const char* kBase = "https://open.tiktokapis.com";
constexpr const char* kStudio = "https://www.tiktok.com/tiktokstudio/analytics";
constexpr const char* kAccessPrefix = "act.";
constexpr const char* kRefreshPrefix = "rft.";

// Metric id to the user-info field holding the account's current count.
const std::map<std::string, std::string>& stateFields();
// Metric id to the field of one video.
const std::map<std::string, std::string>& videoFields();

// Spends the refresh token: the renewed secrets and the granted scope text.
std::pair<StringMap, std::string> exchange(const StringMap& secrets, double now,
                                           const std::stop_token& stop = {});
// The renewal of withToken: the exchange without its scope text (the source keeps the scopes
// its connect step was granted).
Social::Refresh renewal(const FetchContext& ctx);
// The reply's "data" object once its error envelope says all is well.
Json checked(const Json& reply);
// The account's user object; the counts are asked for only when the scopes grant them.
Json user(const std::string& token, const std::string& scopes, const std::stop_token& stop = {});

struct Videos {
  std::vector<SocialPost> posts;  // in reply order, each video once
  // How the listing ended and where it stopped when that was before `from`: at the page limit, or
  // where the service repeated a page, a cursor or only videos already read.
  ListingReach reach{.service = kName, .items = "videos"};
};
// The newest public videos, back to `from` or for at most five pages of 20.
Videos videos(const std::string& token, double from, const std::stop_token& stop = {});

// An API request with the token's bearer header: the reply's data, or the mapped failure of
// its status or its error envelope.
Json data(HTTPRequest request, const std::string& token);

}  // namespace morvi::tiktok
