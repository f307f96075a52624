#pragma once

// What the Stripe connector's steps share: addresses, names, reading its lists and valuing a
// subscription.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"

namespace morvi::stripe {

inline constexpr const char* kName = "Stripe";
inline constexpr const char* kBase = "https://api.stripe.com/v1/";
inline constexpr const char* kDashboard = "https://dashboard.stripe.com/dashboard";
// Every list of a fetch stops after this many pages of 100.
inline constexpr int kPageCap = 40;
// Subscriptions are read in this version of the API: the last one whose discounts carry their
// coupon inline, so every discount can be valued without a request per coupon (later versions
// name the coupon by id only, and an expansion that deep is refused on list calls).
inline constexpr const char* kSubscriptionVersion = "2025-02-24.acacia";

struct Listed {
  std::vector<Json> items;                // in the order the pages gave them
  ListingStop stop = ListingStop::whole;  // why the reading stopped (see listEach)
};

// A list refused for the request itself (a status from 400 to 499 but 429): the key lacks a
// permission, or Stripe will not serve what was asked. The service's own failures are other errors.
struct Refused : MorviError {
  Refused(const MorviError& error, int status) : MorviError(error), status(status) {}
  int status;
};

// A subscription's currency (lower case) and monthly amount in that currency's minor unit.
struct Monthly {
  std::string currency;
  double amount = 0;

  bool operator==(const Monthly&) const = default;
};

// Reads a list below /v1/ ("balance_transactions") 100 items a page, one page after the other,
// at most maxPages pages (at least 1), each request with the key and `headers`, handing each item
// to `each` as its page arrives. Says why the reading stopped: whole, or while Stripe had more at
// the page cap, at a page holding more than 100 items (its first 100 are taken) or where Stripe
// repeats a page or a cursor. Replies outside 2xx throw the mapped MorviError, as Refused when the
// status blames the request.
ListingStop listEach(const std::string& path, const std::string& key, const QueryItems& query, int maxPages,
                     const std::function<void(const Json& item)>& each, std::stop_token stop = {},
                     const StringMap& headers = {});
// The same list's items kept whole, for lists short enough to hold.
Listed list(const std::string& path, const std::string& key, const QueryItems& query, int maxPages,
            std::stop_token stop = {}, const StringMap& headers = {});

// The monthly amount of one subscription object from its recurring prices, quantities and
// intervals, less every discount that applies: each item's own discounts first, then the
// subscription's, one after the other. A discount's coupon is read inline under "coupon" or
// "source" -> "coupon"; a discount named by id only cannot be valued. None when no currency code can
// be found.
std::optional<Monthly> monthly(const Json& subscription);
}  // namespace morvi::stripe
