#pragma once

// New subscriptions by day, counted from Beehiiv's subscription list a few pages a refresh and
// kept in the cache as "beehiiv:subs:<project id>".

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/support/days.h"

namespace morvi::beehiiv {

// One page of a publication's subscriptions, newest first.
struct SubscriptionPage {
  std::vector<std::string> days;  // the local day of each subscription with a creation time
  std::optional<std::string> next;
};

// New subscriptions by day, all of them on the days from `countedFrom` on (a day key, "0000-00-00"
// once the whole list is counted); days before it are still being read.
struct NewSubscriptions {
  DayMap byDay;
  std::string countedFrom;
};

SubscriptionPage subscriptionPage(const std::string& publication, const std::string& key,
                                  const std::optional<std::string>& cursor, std::stop_token stop = {});
// One pass over the subscription list (eight pages at most): brings the project's ledger up to
// date, reads older pages while days from `earliest` on are missing, and stores the ledger.
NewSubscriptions newSubscriptions(const std::string& publication, const std::string& key,
                                  const ProjectRecord& project, double earliest, const FetchContext& ctx);
// The day key after the given one; a text that is no day key comes back unchanged.
std::string dayAfter(const std::string& day);

}  // namespace morvi::beehiiv
