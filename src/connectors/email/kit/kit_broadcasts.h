#pragma once

// Kit's broadcasts with their statistics, the settled ones kept in the cache as
// "kit:bc:<broadcast id>".

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "core/storage/cache.h"

namespace morvi::kit {

// The broadcasts of a span, latest first, and why some may be missing.
struct Broadcasts {
  std::vector<EmailKit::EmailMailing> items;
  std::optional<std::string> note;
};

// The broadcasts sent from `earliest` to `now` with their statistics: one bulk request, then at
// most 20 single ones (or their kept statistics) for those the bulk answer lacks.
Broadcasts broadcasts(const std::string& key, double earliest, double now, Cache& cache,
                      std::stop_token stop = {});

}  // namespace morvi::kit
