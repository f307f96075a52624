#pragma once

// The request layer of the GitHub connector: every call to the REST API goes through get(), which
// sends GitHub's headers and turns failures, rate limits included, into GitHub's own messages.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/engine/series_math.h"
#include "core/support/http.h"

namespace morvi::github {

inline constexpr const char* kName = "GitHub";
inline constexpr const char* kBase = "https://api.github.com";
inline constexpr const char* kSite = "https://github.com/";
inline constexpr const char* kJson = "application/vnd.github+json";
inline constexpr const char* kStarJson = "application/vnd.github.star+json";

// "Authorization" Bearer token, "Accept" and "X-GitHub-Api-Version".
StringMap headers(const std::string& token, const std::string& accept);

// GET of the path under the API base. A soft call answers none for 403 (unless it is a rate limit),
// 404 and 422; every other failure throws MorviError: rateLimited "GitHub is rate limiting
// requests." (429, or 403 with no requests left or "rate limit" in the error text), auth "GitHub
// refused the token..." (401, 403), provider "GitHub answered <status>...". Transport errors pass.
std::optional<HTTPResponse> get(const std::string& path, const std::string& token, const QueryItems& query,
                                const std::string& accept, bool soft, std::stop_token stop = {});

// The page number of the rel="last" entry of the reply's Link header; none without one.
std::optional<int64_t> lastPage(const HTTPResponse& response);

// Whether the JSON value is a list whose every element is an object.
bool isListOfObjects(const Json& value);

// "/repos/" and the repository's full name, owner and name each percent-encoded as a segment.
std::string repositoryPath(const std::string& fullName);

struct StarDays {
  DayMap byDay;             // UTC day key -> stars given that day
  bool complete;            // every star since the requested day was seen
  std::string coveredFrom;  // the first UTC day key from which every star was seen
};

// New stars per UTC day since the day of `since`, from the newest stargazer pages (100 a page, at
// most 3). None without a request when the star count needs more than 400 pages or is no whole
// number, and none when GitHub refuses a page or sends a page that is not a list of objects.
std::optional<StarDays> recentStars(const std::string& fullName, const std::string& token, double stars,
                                    double since, std::stop_token stop = {});

}  // namespace morvi::github
