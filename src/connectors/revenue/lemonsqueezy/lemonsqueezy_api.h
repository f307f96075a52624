#pragma once

// What the Lemon Squeezy connector's steps share: the JSON:API host, its headers, and reading one
// page of a listing.

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/storage/cache.h"
#include "core/support/http.h"

namespace morvi::lemonsqueezy {

inline constexpr const char* kName = "Lemon Squeezy";
inline constexpr const char* kBase = "https://api.lemonsqueezy.com";

// One page of a listing: each record's attributes with its "id" put in (the empty text when the
// record's "id" is not text), and the listing's last page number as the reply states it (1 when
// it states none or a number that is no page number).
struct Page {
  std::vector<Json> items;
  int lastPage = 1;
};

// "Authorization" with the key as bearer credential, and the JSON:API media type as "Accept" and
// "Content-Type".
StringMap headers(const std::string& key);

// The reply to a GET of "/v1" + path, as a JSON object; the common failure mapping for a status
// outside 200 to 299.
HTTPResponse get(const std::string& path, const std::string& key, const QueryItems& query,
                 std::stop_token stop);

// One page, 100 records long: the caller's query, then "page[number]" and "page[size]".
Page page(const std::string& path, const std::string& key, const QueryItems& query, int number,
          std::stop_token stop = {});

// A recurring price: its amount in the store currency's minor unit, renewed every `count`
// intervals of `interval`.
struct Price {
  double unit = 0;
  std::string interval;
  double count = 1;

  bool operator==(const Price&) const = default;
};

struct Prices {
  // Price id → the price, or none when it is no usable recurring price. An id requested beyond
  // the 40 price requests of one call has no place here.
  std::map<std::string, std::optional<Price>> byId;
  // The ids Lemon Squeezy no longer finds (404), left out of this call and asked for again later.
  std::vector<std::string> missing;
};

// The prices of the ids, from the cache where it holds them, else from Lemon Squeezy (at most 40
// requests, ids in text order), keeping what each reply said. A failed request other than a 404
// throws its MorviError; prices stored before it stay stored.
Prices prices(const std::set<std::string>& ids, const std::string& key, Cache* cache,
              std::stop_token stop = {});

}  // namespace morvi::lemonsqueezy
