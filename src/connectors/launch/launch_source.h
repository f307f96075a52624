#pragma once

// What the developer and launch connectors share about a fetch: the token every call needs, and
// the answer for queries they do not serve.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi::Launch {

inline constexpr const char* kNotOffered = "This source does not offer that metric in this shape.";

// The source's "token" secret; MorviError auth "The <providerName> token is missing." when the
// secrets hold none.
const std::string& requiredToken(const FetchContext& ctx, std::string_view providerName);

// Gives every query without an answer yet the failed answer "This source does not offer that
// metric in this shape.", in unit count, made at `now`.
// The names joined by "," without blanks, as a source's meta keeps a list.
std::string commaJoined(const std::vector<std::string>& names);

void fillNotOffered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& results,
                    double now);

}  // namespace morvi::Launch
