#pragma once

// What the Beehiiv connector's steps share: the API, its publications and posts.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/email/email_answers.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/pager.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::beehiiv {

inline constexpr const char* kName = "Beehiiv";
inline constexpr const char* kBase = "https://api.beehiiv.com/v2";

// The posts of a span, newest first, and how far back the listing read them.
struct Posts {
  std::vector<EmailKit::EmailMailing> items;
  ListingReach reach{.service = kName, .items = "posts"};
};

// Seconds since 1970 given as a JSON number or a text of a decimal number; none otherwise.
std::optional<double> epochSeconds(const Json& object, std::string_view field);
// The JSON object of a 2xx reply to a GET of the API path; every other outcome throws Beehiiv's
// mapped MorviError.
Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop = {});
// The publications the key can see, each once, with their statistics; five pages of 100 at most,
// and none after a page of publications already listed (the listing is cut there, as at the fifth
// page while Beehiiv has more).
ListedItems publications(const std::string& key, std::stop_token stop = {});
// The confirmed posts published from `earliest` to `now`, each once; three pages of 100 at most,
// partial at a page of posts already read.
Posts posts(const std::string& publication, const std::string& key, double earliest, double now,
            std::stop_token stop = {});

}  // namespace morvi::beehiiv
