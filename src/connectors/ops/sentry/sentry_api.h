#pragma once

// What the Sentry connector's steps share: the API's address and the organisation's projects.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/records.h"
#include "core/support/json_codec.h"

namespace morvi::sentry {

inline constexpr const char* kName = "Sentry";
inline constexpr const char* kCloud = "https://sentry.io";

struct ProjectPages {
  std::vector<Json> projects;
  bool cut = false;  // the cap stopped the pages while the link announced more
};

// The raw project objects of the organisation, 100 a page, following the "link" header's next
// cursor for at most `maxPages` pages (0 reads nothing).
ProjectPages projects(const std::string& base, const std::string& org, const std::string& token, int maxPages,
                      const std::stop_token& stop = {});
// The cursor of the next page in a "link" header, none when it announces no further results.
std::optional<std::string> nextCursor(const std::string& link);
// The base address of a source's requests: its https self-hosted address, else the cloud.
std::string base(const SourceRecord& source);

}  // namespace morvi::sentry
