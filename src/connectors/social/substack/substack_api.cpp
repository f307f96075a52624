#include "connectors/social/substack/substack_api.h"

#include <algorithm>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/social_words.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::substack {

const std::set<std::string>& metrics() {
  static const std::set<std::string> ids{"posts", "reactions", "comments", "restacks"};
  return ids;
}

std::vector<std::string> hosts(const std::optional<std::string>& field) {
  std::vector<std::string> result;
  for (const std::string& word : Social::words(field)) {
    const std::string address = word.find('.') == std::string::npos ? word + "." + kDomain : word;
    const std::optional<std::string> host = Favicons::host(address);
    if (!host) throw MorviError(MorviError::Kind::invalid, word + " is not a publication address.");
    if (std::ranges::find(result, *host) == result.end()) result.push_back(*host);
  }
  if (result.empty()) throw MorviError(MorviError::Kind::invalid, "Add at least one publication address.");
  if (result.size() > kMaxPublications) {
    throw MorviError(MorviError::Kind::invalid, "Follow at most 10 publications in one source.");
  }
  return result;
}

constexpr size_t kPageSize = 25;
// Pages read after the first one, at most.
constexpr size_t kMorePages = 3;

std::vector<std::reference_wrapper<const Json>> pageEntries(const Json& reply) {
  if (reply.is_object()) return JsonAccess::array(reply, "posts");
  std::vector<std::reference_wrapper<const Json>> entries;
  if (!reply.is_array() || !std::ranges::all_of(reply, [](const Json& item) { return item.is_object(); }))
    return entries;
  for (const Json& item : reply) entries.emplace_back(item);
  return entries;
}

SocialPost archivePost(const Json& entry, double at, Days::Formatter& days) {
  const auto count = [&entry](std::string_view field) {
    return JsonAccess::number(entry, field).value_or(0);
  };
  return {.at = at,
          .label = Social::label(JsonAccess::string(entry, "title"), "Post of " + days.string(at)),
          .values = {{"posts", 1},
                     {"reactions", count("reaction_count")},
                     {"comments", count("comment_count")},
                     {"restacks", count("restacks")}}};
}

ListingReach feedReach(const std::vector<SocialPost>& posts) {
  ListingReach reach{.service = kName, .items = "posts", .read = static_cast<int64_t>(posts.size())};
  if (posts.empty()) return reach;
  reach.stop = ListingStop::cap;
  reach.reached(posts.back().at);
  return reach;
}

Archive archive(const std::string& host, double from, const std::stop_token& stop) {
  Archive result;
  Days::Formatter days(Days::currentZone());
  std::optional<std::string> cursor;
  // An archive that does not page as asked (it ignores the offset, or sends more than a page)
  // cannot be read further: its posts are counted once, and only as far back as they reach.
  SeenIds seen;
  for (size_t page = 0;; ++page) {
    // The archive answers a bare list paged by offset; a cursor is passed on when a reply offers one.
    QueryItems query{
        {"sort", "new"}, {"offset", std::to_string(page * kPageSize)}, {"limit", std::to_string(kPageSize)}};
    if (cursor) query.emplace_back("cursor", *cursor);
    const Json reply = HTTP::call(kName, {.url = "https://" + host + "/api/v1/archive",
                                          .headers = {{"Accept", "application/json"}},
                                          .query = std::move(query),
                                          .stop = stop})
                           .json();
    auto entries = pageEntries(reply);
    const bool overfull = keepAsked(entries, kPageSize);
    bool anyNew = false;
    for (const Json& entry : entries) {
      if (!seen.fresh(entry)) continue;
      anyNew = true;
      if (const std::optional<double> at = Social::isoDate(JsonAccess::string(entry, "post_date"))) {
        result.reach.reached(*at);
        ++result.reach.read;
        result.posts.push_back(archivePost(entry, *at, days));
      }
    }
    cursor = reply.is_object() ? JsonAccess::string(reply, "nextCursor") : std::nullopt;
    if (entries.size() < kPageSize) return result;
    // Newest first: once the archive stands before `from`, all that follows is older. An older post
    // sent early in a page does not end the reading.
    if (result.reach.standsBefore(from)) return result;
    if (overfull || !anyNew || page == kMorePages) {
      result.reach.stop = overfull  ? ListingStop::overfull
                          : !anyNew ? ListingStop::repeated
                                    : ListingStop::cap;
      return result;
    }
  }
}

}  // namespace morvi::substack
