#include "connectors/launch/github/github_api.h"

#include <algorithm>
#include <charconv>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/day_book.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::github {

constexpr int64_t kMaxStarPages = 400;
constexpr int kStarPagesRead = 3;

std::string header(const HTTPResponse& response, const std::string& name) {
  const auto found = response.headers.find(name);
  return found == response.headers.end() ? std::string() : found->second;
}

bool isRateLimit(const HTTPResponse& response, const std::string& text) {
  if (response.status == 429) return true;
  if (response.status != 403) return false;
  if (header(response, "x-ratelimit-remaining") == "0") return true;
  return HTTPAscii::lower(text).find("rate limit") != std::string::npos;
}

std::string ending(const std::string& text) {
  return text.empty() ? "." : ": " + text;
}

StringMap headers(const std::string& token, const std::string& accept) {
  StringMap map = bearerAuth(token);
  map["Accept"] = accept;
  map["X-GitHub-Api-Version"] = "2022-11-28";
  return map;
}

std::optional<HTTPResponse> get(const std::string& path, const std::string& token, const QueryItems& query,
                                const std::string& accept, bool soft, std::stop_token stop) {
  HTTPResponse response = HTTP::send(
      {.url = std::string(kBase) + path, .headers = headers(token, accept), .query = query, .stop = stop});
  if (response.status >= 200 && response.status < 300) return response;
  const std::string text = HTTP::errorText(response.data);
  if (isRateLimit(response, text)) {
    throw MorviError(MorviError::Kind::rateLimited, "GitHub is rate limiting requests.",
                     HTTP::retryAfter(response.headers));
  }
  if (response.status == 401)
    throw MorviError(MorviError::Kind::auth, "GitHub refused the token" + ending(text));
  if (soft && (response.status == 403 || response.status == 404 || response.status == 422))
    return std::nullopt;
  if (response.status == 403)
    throw MorviError(MorviError::Kind::auth, "GitHub refused the token" + ending(text));
  throw MorviError(MorviError::Kind::provider,
                   "GitHub answered " + std::to_string(response.status) + ending(text));
}

std::optional<int64_t> lastPage(const HTTPResponse& response) {
  const auto link = response.headers.find("link");
  if (link == response.headers.end()) return std::nullopt;
  const std::string_view text = link->second;
  for (size_t at = text.find("page="); at != std::string_view::npos; at = text.find("page=", at + 1)) {
    const size_t digits = at + 5;
    if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) continue;
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') continue;
    int64_t page = 0;
    const auto [digitsEnd, error] = std::from_chars(text.data() + digits, text.data() + text.size(), page);
    const size_t close = text.find('>', static_cast<size_t>(digitsEnd - text.data()));
    if (close == std::string_view::npos || !text.substr(close + 1).starts_with(";")) continue;
    const size_t rel = text.find_first_not_of(" \t\n\v\f\r", close + 2);
    if (rel == std::string_view::npos || !text.substr(rel).starts_with("rel=\"last\"")) continue;
    if (error != std::errc()) return std::nullopt;
    return page;
  }
  return std::nullopt;
}

bool isListOfObjects(const Json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

std::string repositoryPath(const std::string& fullName) {
  const size_t slash = fullName.find('/');
  if (slash == std::string::npos) return "/repos/" + HTTP::encode(fullName);
  return "/repos/" + HTTP::encode(fullName.substr(0, slash)) + "/" + HTTP::encode(fullName.substr(slash + 1));
}

std::optional<StarDays> recentStars(const std::string& fullName, const std::string& token, double stars,
                                    double since, std::stop_token stop) {
  const auto count = Numbers::toInt64(stars);
  if (!count) return std::nullopt;
  const int64_t pages = std::max<int64_t>(1, *count / 100 + (*count % 100 > 0 ? 1 : 0));
  if (pages > kMaxStarPages) return std::nullopt;
  const std::string sinceKey = utcDayKey(since);
  StarDays days{.byDay = {}, .complete = false, .coveredFrom = {}};
  // GitHub lists stargazers oldest first and the pages are read from the last one back, so the
  // reading stands at the first star of the page it read last. A star out of that order elsewhere on
  // a page says nothing of where it stands.
  std::string standsAt;
  // The day the reading stands at may hold older stars on the page not read.
  const auto partlyFrom = [&days, &standsAt] {
    const auto reached = standsAt.empty() ? std::nullopt : Days::date(standsAt, Days::utc());
    days.coveredFrom = reached ? utcDayKey(utcDayAfter(*reached, 1)) : "9999-12-31";
    return days;
  };
  for (int64_t page = pages, read = 1; page >= 1; --page, ++read) {
    const auto response = get(repositoryPath(fullName) + "/stargazers", token,
                              {{"per_page", "100"}, {"page", std::to_string(page)}}, kStarJson, true, stop);
    if (!response) return std::nullopt;
    const Json body = response->json();
    if (!isListOfObjects(body)) return std::nullopt;
    bool pageStart = true;
    for (const Json& entry : body) {
      const auto starredAt = JsonAccess::string(entry, "starred_at");
      if (!starredAt) continue;
      std::string day = starredAt->substr(0, 10);
      if (day >= sinceKey) days.byDay[day] += 1;
      if (pageStart) standsAt = std::move(day);
      pageStart = false;
    }
    // Once the reading stands before the day asked, every page before this one holds older stars.
    if ((!standsAt.empty() && standsAt < sinceKey) || page == 1) {
      days.complete = true;
      days.coveredFrom = sinceKey;
      return days;
    }
    if (read == kStarPagesRead) return partlyFrom();
  }
  return partlyFrom();
}

}  // namespace morvi::github
