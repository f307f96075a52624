#pragma once

// What the Dodo Payments connector's steps share: addresses, names and the one request.

#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/storage/cache.h"
#include "core/support/http.h"

namespace morvi::dodo {

inline constexpr const char* kName = "Dodo Payments";
inline constexpr const char* kLive = "https://live.dodopayments.com";
inline constexpr const char* kTest = "https://test.dodopayments.com";
inline constexpr const char* kDashboard = "https://app.dodopayments.com/";
// The source's meta "env" names the mode whose API accepted the key: "live" or "test".
inline constexpr const char* kEnvironment = "env";
inline constexpr const char* kLiveName = "live";
inline constexpr const char* kTestName = "test";
// Every list of a fetch stops after this many pages of 100.
inline constexpr int kPageCap = 30;

// Where and with what the API is asked.
struct Access {
  std::string base;  // kLive or kTest
  std::string key;
};

// The API of the source's mode ("live" or "test"). Dodo Payments keys do not tell their mode, so a
// source connected before the mode was kept uses the test API only for a key that says "test" and
// not "live".
Access access(const std::string& key, std::string_view environment);

// GET of a path: the reply object, or the mapped MorviError.
Json get(const std::string& path, const Access& access, const QueryItems& query, std::stop_token stop = {});

struct Listed {
  std::vector<Json> items;
  ListingStop stop = ListingStop::whole;  // why the reading stopped
};

// What a payment was paid out as: an amount in the minor unit of the settlement currency.
struct Settlement {
  double amount = 0;
  std::string currency;

  bool operator==(const Settlement&) const = default;
};

// Reads a list ("/payments", each item named by its "payment_id") 100 items a page from page 0, at
// most maxPages pages, each item taken once. A page with more items than were asked for ends the
// reading with its first 100 kept, as overfull; a page that brings no item not taken before ends it
// as repeated.
Listed list(const std::string& path, std::string_view idKey, const Access& access, const QueryItems& query,
            int maxPages, std::stop_token stop = {});

// The settlements of the payments, from the cache or asked of Dodo Payments (120 a call at most,
// 8 at a time) and then kept for good. A payment it cannot resolve has no entry; never throws.
std::map<std::string, Settlement> settlements(const std::vector<std::string>& paymentIds,
                                              const Access& access, Cache& cache, std::stop_token stop = {});

}  // namespace morvi::dodo
