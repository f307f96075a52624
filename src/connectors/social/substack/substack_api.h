#pragma once

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/listing_reach.h"
#include "connectors/social/social_history.h"
#include "core/engine/connector.h"

namespace morvi::substack {

// The provider's name in logs and error messages.
constexpr const char* kName = "Substack";
// Completes a bare publication name into its subdomain.
constexpr const char* kDomain = "substack.com";
constexpr size_t kMaxPublications = 10;

// The metric ids the fetch answers.
const std::set<std::string>& metrics();

// The publications' hosts from the connect field, first appearance first, 1 to 10 of them.
std::vector<std::string> hosts(const std::optional<std::string>& field);

// The decoded text of the first element of that name in the text (an opening tag with
// attributes does not count), CDATA markers and the common entities undone.
std::optional<std::string> tag(std::string_view name, std::string_view text);

// The publication's feed, once it is recognised as a Substack feed.
std::string feed(const std::string& host, const std::stop_token& stop = {});
// The feed's items as posts with "posts" = 1, in feed order.
std::vector<SocialPost> feedPosts(const std::string& host, const std::stop_token& stop = {});

struct Archive {
  std::vector<SocialPost> posts;  // in the order the archive sends them
  // How the reading ended, and where it stopped when that was before it reached `from`.
  ListingReach reach{.service = kName, .items = "posts"};
};
// The archive's posts, newest first, back to `from`, to its end (a short page) or for at most
// four pages of 25; each post once by its id. A page holding more than 25 posts (its first 25 are
// taken) or none new ends the reading there.
Archive archive(const std::string& host, double from, const std::stop_token& stop = {});
// How far back the feed's posts (in feed order, newest first) reach: a feed holds only the newest
// posts, so one that holds any is cut after its last.
ListingReach feedReach(const std::vector<SocialPost>& posts);

}  // namespace morvi::substack
