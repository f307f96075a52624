/*
 * Connects an Umami account by API key or by username and password, and lists its websites as
 * projects. connect obtains a credential and proves it by listing the websites; the secrets it
 * stores decide how later calls sign in. withToken hands that credential to a piece of work and,
 * for password accounts, logs in afresh once if it is refused. listProjects goes through it, while
 * dashboardURL needs only the stored address and sends nothing.
 */
#include "connectors/analytics/umami/umami_connector.h"

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/umami/umami_api.h"
#include "connectors/analytics/umami/umami_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/self_hosted_address.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"
#include "core/support/white_space.h"

namespace morvi {
namespace umami {

// A single website lends the account its name. With several, none, or one without a name, the
// account is called "Umami Cloud" or after the server's host.
std::string accountName(const std::string& address, const std::vector<Json>& websites) {
  if (websites.size() == 1) {
    if (auto name = JsonAccess::string(websites.front(), "name")) return *name;
  }
  if (address.empty()) return "Umami Cloud";
  return Favicons::host(address).value_or("Umami");
}

// The name falls back to the domain, and the detail shows the domain as Umami gives it. The
// metadata gets a "domain" only when a host can be read from that text.
RemoteProject project(const Json& website, std::string id) {
  const std::string domain = JsonAccess::string(website, "domain").value_or("");
  RemoteProject remote{.externalId = std::move(id),
                       .name = JsonAccess::string(website, "name").value_or(domain),
                       .detail = domain};
  if (auto host = Favicons::host(domain)) remote.meta = {{"domain", *host}};
  return remote;
}

}  // namespace umami

const ProviderInfo& UmamiConnector::info() const {
  return catalogueOf<catalogue_text::umami>();
}

// `work` can run twice, the second time after a first run that failed partway, so it must replace
// its results and not add to them.
void UmamiConnector::withToken(const FetchContext& ctx,
                               const std::function<void(const std::string& token)>& work) const {
  const auto key = ctx.secrets.find("key");
  // An API key wins over a login token when both are stored.
  const auto stored = key != ctx.secrets.end() ? key : ctx.secrets.find("token");
  if (stored == ctx.secrets.end())
    throw MorviError(MorviError::Kind::auth, "The Umami credential is missing.");
  try {
    work(stored->second);
    return;
  } catch (const MorviError& error) {
    // Only a refused login token is worth a new login. An API key cannot be renewed this way, and
    // other kinds of error say nothing against the token.
    if (error.kind() != MorviError::Kind::auth || key != ctx.secrets.end()) throw;
    if (!ctx.secrets.contains("username") || !ctx.secrets.contains("password")) throw;
  }
  // This and the second run lie outside the try block, so another refusal reaches the caller and
  // there is no loop of logins.
  const std::string token = umami::login(umami::root(ctx.source.meta), ctx.secrets.at("username"),
                                         ctx.secrets.at("password"), ctx.stop);
  // The full set of secrets is copied, so the saved map still holds the username and password for
  // the next renewal. It is saved before the work runs, so the new token is kept even if the work
  // then fails. Without a saveSecrets callback the token serves this call only.
  StringMap renewed = ctx.secrets;
  renewed["token"] = token;
  if (ctx.saveSecrets) ctx.saveSecrets(renewed);
  work(token);
}

Connected UmamiConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const std::string address = FormFields::trimmed(fields, "base");
  const std::string username = FormFields::trimmed(fields, "username");
  const std::string password = FormFields::trimmed(fields, "password");
  // The address is checked before login can send the password to it.
  SelfHostedAddress::check(address);
  const StringMap meta{{"base", address}};
  // Built from the same metadata that is stored, so the connection is tested against the base
  // later calls will use.
  const std::string base = umami::root(meta);

  StringMap secrets;
  std::string token;
  // With a key given, a typed username and password are neither used nor stored.
  if (!key.empty()) {
    secrets = {{"key", key}};
    token = key;
  } else if (address.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "Paste an Umami API key. Umami Cloud does not take a username and password.");
  } else if (username.empty() || password.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add an API key, or the username and password of your self-hosted Umami.");
  } else {
    token = umami::login(base, username, password);
    // The password is kept beside the token because withToken needs it to log in again.
    secrets = {{"username", username}, {"password", password}, {"token", token}};
  }

  // The listing doubles as the test of the credential: if it throws, connect returns nothing to
  // store. An account with no websites is still accepted.
  const std::vector<Json> listed = umami::websites(base, token).items;
  const size_t count = listed.size();
  return {.account = umami::accountName(address, listed),
          .secrets = std::move(secrets),
          .meta = meta,
          .note = "Can read " + std::to_string(count) + " website" + (count == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> UmamiConnector::listProjects(const FetchContext& ctx) const {
  std::vector<RemoteProject> projects;
  ListedItems listed;
  // The lambda assigns the whole listing, so a second run after a new login replaces the first.
  withToken(ctx, [&](const std::string& token) {
    listed = umami::websites(umami::root(ctx.source.meta), token, ctx.stop);
  });
  for (const Json& website : listed.items) {
    // A website without an id is skipped, since its project could not be addressed later. The
    // count given to CutNote is therefore that of the projects kept.
    if (auto id = JsonAccess::string(website, "id"))
      projects.push_back(umami::project(website, std::move(*id)));
  }
  CutNote::listing(ctx, listed.cut, projects.size(), listed.total, "websites");
  return projects;
}

std::optional<std::string> UmamiConnector::dashboardURL(const ProjectRecord& project,
                                                        const SourceRecord& source) const {
  std::string address = SelfHostedAddress::base(WhiteSpace::trim(FormFields::entry(source.meta, "base")), "");
  if (address.empty()) return std::string(umami::kCloudApp) + "/websites/" + HTTP::encode(project.externalId);
  // A self-hosted server reached over plain http gets no link.
  if (!address.starts_with("https://")) return std::nullopt;
  if (address.ends_with("/api")) address.resize(address.size() - 4);
  return address + "/websites/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
