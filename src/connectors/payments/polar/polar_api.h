#pragma once

// What the Polar connector's steps share: addresses, names and reading its lists.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/support/http.h"

namespace morvi::polar {

inline constexpr const char* kName = "Polar";
inline constexpr const char* kProduction = "https://api.polar.sh";
inline constexpr const char* kSandbox = "https://sandbox-api.polar.sh";
// The source's meta "env" names the environment that accepted the token.
inline constexpr const char* kEnvironment = "env";
inline constexpr const char* kSandboxName = "sandbox";
inline constexpr const char* kProductionName = "production";
inline constexpr const char* kDashboard = "https://polar.sh/dashboard";
// Every list of a fetch stops after this many pages of 100.
inline constexpr int kPageCap = 30;

// Where and with what the API is asked.
struct Access {
  std::string base;  // "https://api.polar.sh" or the sandbox's
  std::string token;
};

struct Page {
  std::vector<Json> items;
  int64_t maxPage = 1;  // the last page Polar says the list has
};

// The API of the source's environment ("sandbox" or "production"); a source connected before the
// environment was kept uses the sandbox only when its token says "sandbox".
Access access(const std::string& token, std::string_view environment);

// One page (from 1) of a list ("/v1/orders/") of 100 items; replies outside 2xx throw the
// mapped MorviError.
Page page(const std::string& path, const Access& access, const QueryItems& query, int number,
          std::stop_token stop = {});

// Reads a list page by page from 1, handing `take` each item once, up to the list's last page and
// 30 pages at most, or to the end of the first page after which `done` holds (a list asked newest
// first that stands before the days the batch needs: all that follows is older). Cut when the cap
// stopped it while Polar had more, or a page brought no item not taken before (Polar repeating
// itself).
ListingStop walk(const std::string& path, const Access& access, const QueryItems& query, std::stop_token stop,
                 const std::function<void(const Json&)>& take, const std::function<bool()>& done = {});

}  // namespace morvi::polar
