#pragma once

// Kit's broadcasts with their statistics, the settled ones kept in the cache as
// "kit:bc:<broadcast id>".

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "connectors/email/kit/kit_api.h"
#include "connectors/shared/listing_reach.h"
#include "core/storage/cache.h"

namespace morvi::kit {

// The broadcasts of a span, latest first, and what of them may be missing: those the one page of
// Kit's list did not reach, those older than the latest whose statistics were left unread, and
// those whose statistics Kit no longer has.
struct Broadcasts {
  std::vector<EmailKit::EmailMailing> items;
  ListingReach listing{.service = kName, .items = "broadcasts"};
  std::optional<double> firstUncounted;  // the send time of the latest broadcast past the single reads
  std::vector<double> gone;              // the send times of those Kit no longer has
};

// The broadcasts sent from `earliest` to `now` with their statistics: one page of the list, one
// bulk request, then at most 20 single ones (or their kept statistics) for those the bulk answer
// lacks. A single read that fails for any reason but the broadcast being gone ends the reading.
Broadcasts broadcasts(const std::string& key, double earliest, double now, Cache& cache,
                      std::stop_token stop = {});

// Confines an answer over the broadcasts' days to the days whose broadcasts were all listed and
// counted, and gives the note that leads it. An answer a broadcast Kit no longer has would have
// counted in has no previous value, and its note says how many were not counted.
std::optional<std::string> confine(QueryResult& result, const Query& query, const Broadcasts& read,
                                   double now);

}  // namespace morvi::kit
