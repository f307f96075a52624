#pragma once

// Replies kept for a while in the cache's key-value table, stamped with their write time, and post
// lists packed into them.

#include <optional>
#include <string>
#include <vector>

#include "connectors/social/social_history.h"
#include "core/engine/connector.h"

namespace morvi::Social {

// The object stored under the key when it was written less than `maxAge` seconds before the
// context's now (an entry from the future, after the clock was set back, counts as missing).
std::optional<Json> cached(const FetchContext& ctx, const std::string& key, double maxAge);
// Stores the object with its write time "at". Text from a service that is not valid UTF-8 is
// stored with the bad bytes replaced rather than dropped: a dropped entry would be asked for
// again at every refresh, and some services charge for each request.
void remember(const FetchContext& ctx, const std::string& key, Json object);

// Posts as plain JSON ("t", "label", "v") and back; objects that cannot be posts are skipped.
Json pack(const std::vector<SocialPost>& posts);
std::vector<SocialPost> unpack(const Json* value);

}  // namespace morvi::Social
