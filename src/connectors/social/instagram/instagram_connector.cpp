#include "connectors/social/instagram/instagram_connector.h"

#include <algorithm>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/decimal_text.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/instagram/instagram_api.h"
#include "connectors/social/instagram/instagram_catalogue.h"
#include "connectors/social/instagram/instagram_graph_call.h"
#include "connectors/social/token_box.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::instagram {

constexpr const char* kFacebookPrefix = "EAA";
constexpr const char* kInstagramPrefix = "IG";

std::optional<std::string> accountId(const Json& profile) {
  if (auto id = JsonAccess::string(profile, "user_id")) return id;
  return JsonAccess::string(profile, "id");
}

}  // namespace morvi::instagram

namespace morvi {

const ProviderInfo& InstagramConnector::info() const {
  return catalogueOf<catalogue_text::instagram>();
}

Connected InstagramConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste an Instagram user access token.");
  if (token.starts_with(instagram::kFacebookPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "That is a Facebook token. Morvilane reads Instagram with a token from Instagram login: in your "
        "Meta app open Instagram, API setup with Instagram login, and press Generate token.");
  }
  const Json account = instagram::profile(token);
  const std::optional<std::string> id = instagram::accountId(account);
  const std::optional<std::string> username = JsonAccess::string(account, "username");
  if (!id || !username) throw MorviError(MorviError::Kind::provider, "Instagram sent an unexpected reply.");
  return {.account = "@" + *username,
          .secrets = {{"token", token}, {"refreshed_at", decimalText(systemClock()()).value_or("0.0")}},
          .meta = {{"user_id", *id}, {"username", *username}},
          .note = "The token lasts 60 days. Morvilane renews it while it stays connected."};
}

std::vector<RemoteProject> InstagramConnector::listProjects(const FetchContext& ctx) const {
  const Json account = instagram::profile(instagram::token(ctx), ctx.stop);
  const std::optional<std::string> id = instagram::accountId(account);
  if (!id) return {};
  const std::optional<std::string> username = JsonAccess::string(account, "username");
  StringMap meta;
  if (username) meta.emplace("username", *username);
  if (auto picture = JsonAccess::string(account, "profile_picture_url");
      picture && picture->starts_with("https://")) {
    meta.emplace("iconUrl", *picture);
  }
  const std::string handle = username ? "@" + *username : std::string();
  const std::optional<std::string> name = JsonAccess::string(account, "name");
  return {
      {.externalId = *id, .name = name && !name->empty() ? *name : handle, .detail = handle, .meta = meta}};
}

std::optional<std::string> InstagramConnector::dashboardURL(const ProjectRecord& project,
                                                            const SourceRecord& source) const {
  std::string_view username = FormFields::entry(project.meta, "username");
  if (username.empty()) username = FormFields::entry(source.meta, "username");
  if (username.empty()) return std::nullopt;
  return std::string(instagram::kWebsite) + "/" + HTTP::encode(username) + "/";
}

}  // namespace morvi
