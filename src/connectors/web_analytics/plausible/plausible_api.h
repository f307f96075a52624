#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::plausible {

inline constexpr const char* kName = "Plausible";
inline constexpr const char* kPublicBase = "https://plausible.io";

// The service address every request starts with, from the source metadata's "base".
std::string base(const StringMap& meta);

// Posts a statistics query and gives the reply's "results" (empty when it holds no array of
// objects). A 401 whose reason names the site says the body's site is unknown (auth); other failed
// statuses throw as throwFailure does under "Plausible" (refused_request.h); a reply that is not a
// JSON object throws provider.
std::vector<Json> query(const std::string& base, const std::string& key, const Json& body,
                        const std::stop_token& stop = {});

}  // namespace morvi::plausible
