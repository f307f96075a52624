#include "connectors/social/x/x_connector.h"

#include <algorithm>

#include "connectors/shared/basic_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/social_words.h"
#include "connectors/social/social_cache.h"
#include "connectors/social/x/x_api.h"
#include "connectors/social/x/x_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::x {

std::optional<RemoteProject> project(const Json& user) {
  const std::optional<std::string> id = JsonAccess::string(user, "id");
  if (!id) return std::nullopt;
  const std::optional<std::string> username = JsonAccess::string(user, "username");
  std::vector<std::string> detail;
  if (username) detail.push_back("@" + *username);
  const Json* metrics = JsonAccess::dict(user, "public_metrics");
  const std::optional<double> followers =
      metrics ? JsonAccess::number(*metrics, "followers_count") : std::nullopt;
  if (const std::optional<int64_t> count = followers ? Numbers::toInt64(*followers) : std::nullopt) {
    detail.push_back(std::to_string(*count) + " followers");
  }
  StringMap meta;
  if (username) meta.emplace("username", *username);
  if (auto picture = JsonAccess::string(user, "profile_image_url");
      picture && picture->starts_with("https://")) {
    meta.emplace("iconUrl", *picture);
  }
  std::string detailText;
  for (const std::string& piece : detail) detailText += (detailText.empty() ? "" : ", ") + piece;
  return RemoteProject{.externalId = *id,
                       .name = JsonAccess::string(user, "name").value_or(username ? "@" + *username : ""),
                       .detail = detailText,
                       .meta = meta};
}

}  // namespace morvi::x

namespace morvi {

const ProviderInfo& XConnector::info() const {
  return catalogueOf<catalogue_text::x>();
}

Connected XConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste an X bearer token or user token.");
  if (std::ranges::any_of(token, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
      })) {
    throw MorviError(
        MorviError::Kind::invalid,
        "That does not look like one token. Paste the bearer token only, not the API key and secret.");
  }
  const auto typed = fields.find("handles");
  const std::vector<std::string> tracked =
      x::handles(typed == fields.end() ? std::nullopt : std::optional<std::string>(typed->second));
  const std::string refreshToken = FormFields::trimmed(fields, "refresh_token");
  const std::string clientId = FormFields::trimmed(fields, "client_id");
  if (!refreshToken.empty() && clientId.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add the OAuth 2 client ID that goes with the refresh token.");
  }

  std::vector<Json> accounts;
  if (!tracked.empty()) {
    accounts = x::lookup(token, tracked);
    std::vector<std::string> missing;
    for (const std::string& handle : tracked) {
      const bool found = std::ranges::any_of(accounts, [&](const Json& account) {
        const auto username = JsonAccess::string(account, "username");
        return username && HTTPAscii::lower(*username) == HTTPAscii::lower(handle);
      });
      if (!found) missing.push_back("@" + handle);
    }
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      throw MorviError(MorviError::Kind::invalid, "X does not know " + names + ".");
    }
  } else {
    try {
      accounts = {x::me(token)};
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      throw MorviError(
          MorviError::Kind::auth,
          "X refused this token for its own account. An app's bearer token has no account: list the "
          "handles to track. A user token may have run out (they last two hours).");
    }
  }

  StringMap secrets{{"token", token}};
  if (!refreshToken.empty()) {
    secrets.emplace("refresh_token", refreshToken);
    secrets.emplace("client_id", clientId);
    secrets.emplace("client_secret", FormFields::trimmed(fields, "client_secret"));
  }
  std::string account;
  if (accounts.size() == 1) {
    account = "@" + JsonAccess::string(accounts.front(), "username").value_or("account");
  } else {
    account = "X (" + std::to_string(accounts.size()) + " accounts)";
  }
  const std::string note =
      !tracked.empty() || !refreshToken.empty()
          ? "Reading " + std::to_string(accounts.size()) + " account" + (accounts.size() == 1 ? "" : "s") +
                ". X bills each read from your credits."
          : "A user token stops working after about two hours. Add its refresh token and client "
            "ID to stay connected.";
  return {.account = account, .secrets = secrets, .meta = {{"handles", x::joined(tracked)}}, .note = note};
}

std::vector<RemoteProject> XConnector::listProjects(const FetchContext& ctx) const {
  return Social::withToken<std::vector<RemoteProject>>(ctx, x::kName, x::refresher(ctx),
                                                       [&](const std::string& token) {
                                                         std::vector<RemoteProject> projects;
                                                         for (const Json& user : x::users(ctx, token)) {
                                                           if (auto found = x::project(user))
                                                             projects.push_back(std::move(*found));
                                                         }
                                                         return projects;
                                                       });
}

std::optional<std::string> XConnector::dashboardURL(const ProjectRecord& project, const SourceRecord&) const {
  const std::string_view username = FormFields::entry(project.meta, "username");
  if (!username.empty()) return std::string(x::kWebsite) + "/" + HTTP::encode(username);
  return std::string(x::kWebsite) + "/i/user/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
