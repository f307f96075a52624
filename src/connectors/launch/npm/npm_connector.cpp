#include "connectors/launch/npm/npm_connector.h"

#include <algorithm>

#include "connectors/launch/npm/npm_api.h"
#include "connectors/launch/npm/npm_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/provider_failure.h"
#include "connectors/shared/social_words.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"

namespace morvi::npm {

constexpr size_t kMaxPackages = 20;

// The names of the field, lower-cased, first occurrences only, in the user's order.
std::vector<std::string> packageNames(const StringMap& fields) {
  const auto field = fields.find("packages");
  std::vector<std::string> names;
  for (const std::string& word :
       Social::words(field == fields.end() ? std::nullopt : std::optional<std::string_view>(field->second))) {
    std::string name = HTTPAscii::lower(word);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

void probe(const std::string& name) {
  const HTTPResponse response = HTTP::send({.url = std::string(kBase) + "point/last-week/" + name});
  if (response.status == 200) return;
  if (response.status == 404) {
    throw MorviError(MorviError::Kind::invalid, "npm does not know a public package called " + name + ".");
  }
  throw statusFailure(kName, response);
}

}  // namespace morvi::npm

namespace morvi {

const ProviderInfo& NpmConnector::info() const {
  return catalogueOf<catalogue_text::npm>();
}

Connected NpmConnector::connect(const StringMap& fields) const {
  const std::vector<std::string> names = npm::packageNames(fields);
  if (names.empty()) throw MorviError(MorviError::Kind::invalid, "Add at least one package name.");
  if (names.size() > npm::kMaxPackages) {
    throw MorviError(MorviError::Kind::invalid,
                     "Track at most " + std::to_string(npm::kMaxPackages) + " packages in one source.");
  }
  for (const std::string& name : names) {
    if (!npm::isName(name)) npm::refuseName(name);
  }
  for (const std::string& name : names) npm::probe(name);
  const std::string count = std::to_string(names.size());
  return {.account = names.size() == 1 ? names.front() : "npm (" + count + " packages)",
          .secrets = {},
          .meta = {{"packages", FormFields::joinedList(names)}},
          .note = "Found " + count + " package" + (names.size() == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> NpmConnector::listProjects(const FetchContext& ctx) const {
  const auto stored = ctx.source.meta.find("packages");
  std::vector<RemoteProject> projects;
  if (stored == ctx.source.meta.end()) return projects;
  for (const std::string& name : Social::words(stored->second)) {
    projects.push_back({.externalId = name, .name = name, .detail = "npm package", .meta = {}});
  }
  return projects;
}

std::optional<std::string> NpmConnector::dashboardURL(const ProjectRecord& project,
                                                      const SourceRecord&) const {
  if (!npm::isName(project.externalId)) return std::nullopt;
  return "https://www.npmjs.com/package/" + project.externalId;
}

}  // namespace morvi
