#pragma once

// Cloudflare's GraphQL Analytics API: one query posted, its first zone and its error messages.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::cloudflare {

// The first zone of a GraphQL reply and the reply's first error messages (ErrorBody::kMostItems at
// most), in order.
struct GraphQLReply {
  std::optional<Json> zone;
  std::vector<std::string> errors;
};

// Posts one GraphQL query. Throws auth for 401 and 403 (with the reply's reason), rateLimited for
// 429 (retry after the reply's seconds, else 300) and for a message of the rate limiter (retry
// after the time it names, else 300), provider for 500 and above and for any other failure
// status that brought no message; a reply below 500 with other messages returns them instead. A
// message is read for a rate limit in its first few hundred characters only, and the tree of a
// reply is built at most once: never for a failure status.
GraphQLReply graphql(const std::string& token, const std::string& query, const std::stop_token& stop = {});

}  // namespace morvi::cloudflare
