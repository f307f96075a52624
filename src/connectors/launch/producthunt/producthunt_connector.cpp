#include "connectors/launch/producthunt/producthunt_connector.h"

#include <algorithm>
#include <set>

#include "connectors/launch/producthunt/producthunt_api.h"
#include "connectors/launch/producthunt/producthunt_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/social_words.h"
#include "core/model/morvi_error.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::producthunt {

constexpr size_t kMaxSlugs = 20;
constexpr const char* kMadePosts =
    "madePosts(first: 20) { pageInfo { hasNextPage } edges { node { id name slug tagline votesCount "
    "thumbnail { url } } } }";

// A pasted post address becomes its last path segment without its query, lower-cased.
std::string normalisedSlug(const std::string& word) {
  std::string run;
  size_t start = 0;
  while (start <= word.size()) {
    const size_t end = std::min(word.find('?', start), word.size());
    if (end > start) {
      run = word.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  std::string slug = run;
  size_t end = run.size();
  while (end > 0) {
    const size_t slash = run.rfind('/', end - 1);
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    if (end > from) {
      slug = run.substr(from, end - from);
      break;
    }
    if (slash == std::string::npos) break;
    end = slash;
  }
  return HTTPAscii::lower(slug);
}

std::vector<std::string> slugsOf(const std::string& text) {
  std::vector<std::string> slugs;
  for (const std::string& word : Social::words(text)) {
    std::string slug = normalisedSlug(word);
    if (std::find(slugs.begin(), slugs.end(), slug) == slugs.end()) slugs.push_back(std::move(slug));
  }
  return slugs;
}

// The post's id as text: the API's text, or its number without fraction; none when it has no id a
// 64-bit whole number can hold.
std::optional<std::string> postId(const Json& post) {
  if (const auto text = JsonAccess::string(post, "id")) return text;
  const auto id = post.find("id");
  if (id == post.end() || !id->is_number()) return std::nullopt;
  if (id->is_number_integer()) return id->dump();
  const auto whole = Numbers::toInt64(id->get<double>());
  if (!whole) return std::nullopt;
  return std::to_string(*whole);
}

RemoteProject project(const std::string& id, const Json& post) {
  RemoteProject remote{.externalId = id,
                       .name = JsonAccess::string(post, "name").value_or(id),
                       .detail = JsonAccess::string(post, "tagline").value_or(""),
                       .meta = {}};
  if (const auto slug = JsonAccess::string(post, "slug")) remote.meta["slug"] = *slug;
  if (const Json* thumbnail = JsonAccess::dict(post, "thumbnail")) {
    const auto url = JsonAccess::string(*thumbnail, "url");
    if (url && url->starts_with("https://")) remote.meta["iconUrl"] = *url;
  }
  return remote;
}

}  // namespace morvi::producthunt

namespace morvi {

const ProviderInfo& ProductHuntConnector::info() const {
  return catalogueOf<catalogue_text::producthunt>();
}

Connected ProductHuntConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Product Hunt developer token.");
  const std::vector<std::string> slugs =
      producthunt::slugsOf(std::string(FormFields::entry(fields, "slugs")));
  for (const std::string& slug : slugs) {
    if (!producthunt::isSlug(slug)) {
      throw MorviError(MorviError::Kind::invalid, slug + " is not a Product Hunt post slug.");
    }
  }
  if (slugs.size() > producthunt::kMaxSlugs)
    throw MorviError(MorviError::Kind::invalid, "List at most 20 posts.");
  const std::optional<Json> user = producthunt::viewer(token, "id name username");
  if (!user && slugs.empty()) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token is not tied to a Product Hunt account, so your launches cannot be found. Use the "
        "developer token, or list post slugs.");
  }
  for (const auto& [slug, post] : producthunt::posts(slugs, token)) {
    if (!post)
      throw MorviError(MorviError::Kind::invalid, "Product Hunt has no post with the slug " + slug + ".");
  }
  std::string account = producthunt::kName;
  std::string note = "Reads the listed posts.";
  if (user) {
    account =
        JsonAccess::string(*user, "name").value_or(JsonAccess::string(*user, "username").value_or(account));
    note = "Reads your launches";
    if (!slugs.empty()) {
      note += " and " + std::to_string(slugs.size()) + " listed post" + (slugs.size() == 1 ? "" : "s");
    }
    note += ".";
  }
  return {.account = account,
          .secrets = {{"token", token}},
          .meta = {{"slugs", FormFields::joinedList(slugs)}},
          .note = note};
}

std::vector<RemoteProject> ProductHuntConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", producthunt::kName);
  std::vector<Json> found;
  bool more = false;
  if (const auto user = producthunt::viewer(token, producthunt::kMadePosts, ctx.stop)) {
    if (const Json* made = JsonAccess::dict(*user, "madePosts")) {
      for (const Json& edge : JsonAccess::array(*made, "edges")) {
        if (const Json* node = JsonAccess::dict(edge, "node")) found.push_back(*node);
      }
      if (const Json* page = JsonAccess::dict(*made, "pageInfo")) {
        const auto next = page->find("hasNextPage");
        more = next != page->end() && *next == true;
      }
    }
  }
  // The posts the user made are the service's own; the stored ones are the user's additions.
  const size_t made = found.size();
  const auto stored = ctx.source.meta.find("slugs");
  if (stored != ctx.source.meta.end()) {
    for (const auto& [slug, post] : producthunt::posts(Social::words(stored->second), token, ctx.stop)) {
      if (post) found.push_back(*post);
    }
  }
  std::vector<RemoteProject> projects;
  std::set<std::string> seen;
  for (const Json& post : found) {
    const auto id = producthunt::postId(post);
    if (!id || !seen.insert(*id).second) continue;
    projects.push_back(producthunt::project(*id, post));
  }
  CutNote::listing(ctx, more, made, std::nullopt, "posts you made");
  return projects;
}

std::optional<std::string> ProductHuntConnector::dashboardURL(const ProjectRecord& project,
                                                              const SourceRecord&) const {
  const auto slug = project.meta.find("slug");
  if (slug != project.meta.end() && producthunt::isSlug(slug->second)) {
    return std::string(producthunt::kWebsite) + "posts/" + slug->second;
  }
  return std::string(producthunt::kWebsite) + "my/products";
}

}  // namespace morvi
