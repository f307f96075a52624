/*
 * Turns a pasted Simple Analytics key into a stored source, then derives projects and dashboard
 * links from what was stored. connect settles the list of sites in one of two ways: typed sites
 * are probed one by one, otherwise the account's websites are loaded, which takes a user ID. The
 * list is saved in the metadata as one joined string that listProjects splits again, so later
 * calls see just the sites connect accepted.
 */
#include "connectors/analytics/simpleanalytics/simpleanalytics_connector.h"

#include <algorithm>

#include "connectors/analytics/simpleanalytics/simpleanalytics_api.h"
#include "connectors/analytics/simpleanalytics/simpleanalytics_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace simpleanalytics {

// Pieces that yield no host are dropped without an error. If none yields one the result is empty,
// and connect goes on as though no site had been typed.
std::vector<std::string> typedSites(const StringMap& fields) {
  std::vector<std::string> sites;
  for (const std::string& piece : FormFields::listItems(FormFields::trimmed(fields, "sites"))) {
    if (auto host = Favicons::host(piece)) sites.push_back(std::move(*host));
  }
  return sites;
}

// Asks each site for today's pageviews only to learn whether the key can read it; the figures are
// discarded. The window runs from today to tomorrow because stats sends the day before its end, so
// both dates are today. The first site that fails ends the check.
void probe(const std::vector<std::string>& sites, const StringMap& secrets) {
  const TimeZone tz = Days::currentZone();
  const double today = Days::startOfDay(systemClock()(), tz);
  const double tomorrow = Days::add(1, today, tz);
  for (const std::string& site : sites) {
    try {
      stats(site, secrets, {"pageviews"}, today, tomorrow, 1);
    } catch (const MorviError& error) {
      // Only the provider kind is reworded as an unknown site. Errors of other kinds keep their
      // own message, so they are not blamed on the domain.
      if (error.kind() != MorviError::Kind::provider) throw;
      throw MorviError(MorviError::Kind::invalid,
                       "Simple Analytics does not know the site " + site + " for this key.");
    }
  }
}

// The account's websites. A host name that is not one (a "/" or "," in it) would change the
// statistics path or the stored list, so it is left out like an entry without a name.
std::vector<std::string> accountSites(const StringMap& secrets) {
  // connect calls this only with a user ID in the secrets, so the headers carry "User-Id" here.
  const Json reply = getJsonObject(
      {.service = kName, .url = std::string(kBase) + "/api/websites", .headers = headers(secrets)});
  std::vector<std::string> sites;
  for (const Json& website : JsonAccess::checkedArray(reply, "websites")) {
    auto host = JsonAccess::string(website, "hostname");
    if (host && isHostName(*host)) sites.push_back(std::move(*host));
  }
  return sites;
}

}  // namespace simpleanalytics

const ProviderInfo& SimpleAnalyticsConnector::info() const {
  return catalogueOf<catalogue_text::simpleanalytics>();
}

Connected SimpleAnalyticsConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const std::string user = FormFields::trimmed(fields, "user");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Simple Analytics API key.");
  // The prefixes are tested before any request, so a user ID pasted into the key field is refused
  // without asking the service.
  if (!key.starts_with(simpleanalytics::kKeyPrefix)) {
    throw MorviError(MorviError::Kind::invalid, std::string("A Simple Analytics API key starts with ") +
                                                    simpleanalytics::kKeyPrefix + ".");
  }
  if (!user.empty() && !user.starts_with(simpleanalytics::kUserPrefix)) {
    throw MorviError(MorviError::Kind::invalid, std::string("A Simple Analytics user ID starts with ") +
                                                    simpleanalytics::kUserPrefix + ".");
  }
  StringMap secrets{{"key", key}};
  if (!user.empty()) secrets.emplace("user", user);

  std::vector<std::string> sites = simpleanalytics::typedSites(fields);
  // Typed sites take precedence: even with a user ID given, the account's own list is not loaded.
  if (!sites.empty()) {
    simpleanalytics::probe(sites, secrets);
  } else if (user.empty()) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add at least one site domain, or the user ID so the websites can be loaded.");
  } else {
    sites = simpleanalytics::accountSites(secrets);
    if (sites.empty())
      throw MorviError(MorviError::Kind::invalid, "This Simple Analytics account has no websites yet.");
  }
  // Both ways leave at least one site, so front() has an element. One site gives its domain as the
  // account name; three give "Simple Analytics (3 sites)".
  const size_t count = sites.size();
  return {.account = count == 1 ? sites.front() : "Simple Analytics (" + std::to_string(count) + " sites)",
          .secrets = secrets,
          .meta = {{"sites", FormFields::joinedList(sites)}},
          .note = "Key works for " + std::to_string(count) + " site" + (count == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> SimpleAnalyticsConnector::listProjects(const FetchContext& ctx) const {
  std::vector<RemoteProject> projects;
  // The domain doubles as the project's id, which fetch and dashboardURL later put into the
  // request path and the link.
  for (std::string& site : FormFields::storedList(FormFields::entry(ctx.source.meta, "sites"))) {
    projects.push_back({.externalId = site, .name = site, .detail = "", .meta = {{"domain", site}}});
  }
  return projects;
}

std::optional<std::string> SimpleAnalyticsConnector::dashboardURL(const ProjectRecord& project,
                                                                  const SourceRecord&) const {
  return std::string(simpleanalytics::kBase) + "/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
