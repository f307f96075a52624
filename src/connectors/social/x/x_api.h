#pragma once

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

namespace morvi::x {

// The provider's name in logs and error messages.
constexpr const char* kName = "X";
// The longest an access token lives, as X documents it: 2 hours.
constexpr double kTokenLifetime = 2 * 3600;
constexpr const char* kBase = "https://api.x.com";
constexpr const char* kWebsite = "https://x.com";

// The JSON object at the API path (after the host), read with the token.
Json get(const std::string& path, const std::string& token, const QueryItems& query,
         const std::stop_token& stop = {});
// The checked handles of the form's field, without links, "@" and repeats.
std::vector<std::string> handles(const std::optional<std::string>& text);
// The token's own account.
Json me(const std::string& token, const std::stop_token& stop = {});
// The accounts X knows of the handles, in one request.
std::vector<Json> lookup(const std::string& token, const std::vector<std::string>& handles,
                         const std::stop_token& stop = {});
StringMap renew(const StringMap& secrets, double now);
// The renewal of the context's source, or none when it has no refresh token and client ID.
Social::Refresh refresher(const FetchContext& ctx);
// The source's accounts: the tracked handles (kept 600 s) or the token's own account.
std::vector<Json> users(const FetchContext& ctx, const std::string& token);
struct Posts {
  std::vector<SocialPost> read;  // newest first, as X lists them
  // Whether the listing stopped at its one page while X had more, and where.
  ListingReach reach{.service = kName, .items = "posts"};
};
// The account's posts since `from`, as far back as one page of them reaches.
Posts posts(const FetchContext& ctx, const std::string& token, const ProjectRecord& project, double from);
// The words joined with commas, as the API takes lists and the source keeps its handles.
std::string joined(const std::vector<std::string>& words);

}  // namespace morvi::x
