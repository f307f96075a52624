#pragma once

// The request layer of the Product Hunt connector: one GraphQL endpoint, reached with a developer
// token, and the two queries that connecting and listing share.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::producthunt {

inline constexpr const char* kName = "Product Hunt";
inline constexpr const char* kEndpoint = "https://api.producthunt.com/v2/api/graphql";
inline constexpr const char* kWebsite = "https://www.producthunt.com/";

// Whether the text is a post slug: a lower-case letter or digit, then at most 120 of those, "_"
// and "-". Only a slug that passes is ever placed in a query text.
bool isSlug(std::string_view text);

// Posts the query and its variables (an object) and returns the reply's "data" object (empty when
// it has none). Throws MorviError: auth "Product Hunt refused the token" for 401 and 403,
// rateLimited "Product Hunt is rate limiting requests." for 429, waiting as long as its reset
// header asks, provider "Product Hunt answered <error text or status>." for any other failure status
// and for a success that carries GraphQL errors, and the reply-shape errors of a body that is no
// JSON object.
Json gql(const std::string& token, const std::string& query, const Json& variables,
         std::stop_token stop = {});

// The token's user with the selected fields; none when the reply has none or the query fails with
// a provider error. Other failures are thrown.
std::optional<Json> viewer(const std::string& token, const std::string& selection, std::stop_token stop = {});

// Each slug with its post, in order, asked in one query; none for a slug without a post, and for
// one that is not a slug at all (it is never sent). No slugs: no request.
std::vector<std::pair<std::string, std::optional<Json>>> posts(const std::vector<std::string>& slugs,
                                                               const std::string& token,
                                                               std::stop_token stop = {});

}  // namespace morvi::producthunt
