#pragma once

// Talking to the organisation report APIs: paged reports of time buckets.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi {

// Reads a paged report whose pages carry a "data" list and announce a further page with
// "has_more": true and a non-empty "next_page" text, which the next request sends as the query
// item "page" after the caller's items. Requests go one after the other, at most `maxPages` of them
// (0: none); when that cuts the reading short the items read so far are the answer.
//
// A reply outside 200 to 299 throws the mapped error of HTTP::failure (`name` is the service's
// display name), a body that is not a JSON object throws the provider error of
// HTTPResponse::object(), and so does a "data" that is there but not a list of objects (it would
// read as a page of nothing); a transport failure throws unchanged; items already read are dropped.
std::vector<Json> bucketPages(std::string_view name, const std::string& url, const StringMap& headers,
                              const QueryItems& query, int maxPages, std::stop_token stop = {});

}  // namespace morvi
