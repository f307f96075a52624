#pragma once

// What the Paddle connector's steps share: key prefixes, hosts and the rule that picks the live or
// the sandbox API for a key.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/revenue/day_flow.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/pager.h"
#include "core/engine/connector.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::paddle {

inline constexpr const char* kName = "Paddle";
// Every current Paddle API key begins with the common prefix and then names its environment.
inline constexpr std::string_view kKeyPrefix = "pdl_";
inline constexpr std::string_view kLiveKeyPrefix = "pdl_live_apikey_";
inline constexpr std::string_view kSandboxKeyPrefix = "pdl_sdbx_apikey_";
inline constexpr std::string_view kSandboxMarker = "pdl_sdbx_";
inline constexpr const char* kLiveBase = "https://api.paddle.com";
inline constexpr const char* kSandboxBase = "https://sandbox-api.paddle.com";
inline constexpr const char* kSandbox = "sandbox";

// The API base address for a key: a current key names its environment itself; an old key (without
// the common prefix) goes to the sandbox only when its environment is "sandbox".
std::string base(std::string_view key, std::string_view environment);

// The upper-cased "currency_code" of a record's figures, else of the record itself, else "USD".
std::string currency(const Json& figures, const Json& record);

// Gets one page's records; returns false to stop the walk.
using PageHandler = std::function<bool(const std::vector<std::reference_wrapper<const Json>>& records)>;

// Reads a cursor-paged list (base + path, the caller's query, "after" = the cursor from the second
// page on), at most maxPages requests (at least 1), handing each page's records to `each`. Says
// why it stopped: whole, or while Paddle still had records to give at the page cap with more
// announced, without a cursor for the next page (lost) or where Paddle repeats a page or a cursor.
// Throws the request's MorviError.
ListingStop walk(const std::string& path, const std::string& base, const std::string& key,
                 const QueryItems& query, int maxPages, const PageHandler& each, std::stop_token stop = {});

// Day flows of the computer's zone from a listing of transactions, and how far back it read.
struct Listed {
  DayFlows days;
  ListingReach reach{.service = kName, .items = "new transactions"};
};

// The completed transactions billed from `since` on (at most 3,000).
Listed transactions(double since, const std::string& base, const std::string& key, std::stop_token stop = {});

// The project's day ledger brought up to date: the stored settled days that still fit the
// batch, joined with the transactions listed after them. Stored back only from a complete listing.
Listed flows(const ProjectRecord& project, double earliest, const std::string& base, const std::string& key,
             const FetchContext& ctx);

}  // namespace morvi::paddle
