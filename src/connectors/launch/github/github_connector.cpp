#include "connectors/launch/github/github_connector.h"

#include <algorithm>

#include "connectors/launch/github/github_api.h"
#include "connectors/launch/github/github_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "core/support/white_space.h"

namespace morvi::github {

constexpr const char* kClassicPrefix = "ghp_";
constexpr const char* kFineGrainedPrefix = "github_pat_";
constexpr const char* kOAuthPrefix = "gho_";
constexpr const char* kUserToServerPrefix = "ghu_";

bool isClassic(const std::string& token) {
  constexpr size_t kOldFormLength = 40;
  const bool oldForm = token.size() == kOldFormLength && std::all_of(token.begin(), token.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
  return token.starts_with(kClassicPrefix) || oldForm;
}

// The first scope of the reply that reaches far beyond reading.
std::optional<std::string> excessiveScope(const HTTPResponse& response) {
  const auto header = response.headers.find("x-oauth-scopes");
  if (header == response.headers.end()) return std::nullopt;
  size_t start = 0;
  while (start <= header->second.size()) {
    const size_t comma = std::min(header->second.find(',', start), header->second.size());
    const std::string scope(WhiteSpace::trim(std::string_view(header->second).substr(start, comma - start)));
    if (scope == "delete_repo" || scope.starts_with("admin:") || scope == "workflow") return scope;
    start = comma + 1;
  }
  return std::nullopt;
}

std::string repositoryDetail(const Json& repository) {
  std::string detail;
  if (repository.contains("private") && repository["private"] == true) detail = "Private";
  const int64_t stars =
      Numbers::toInt64(JsonAccess::number(repository, "stargazers_count").value_or(0)).value_or(0);
  if (stars > 0) {
    detail += (detail.empty() ? "" : ", ") + Numbers::grouped(stars) + (stars == 1 ? " star" : " stars");
  }
  return detail;
}

}  // namespace morvi::github

namespace morvi {

const ProviderInfo& GitHubConnector::info() const {
  return catalogueOf<catalogue_text::github>();
}

Connected GitHubConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a GitHub personal access token.");
  const bool classic = github::isClassic(token);
  if (!classic && !token.starts_with(github::kFineGrainedPrefix) &&
      !token.starts_with(github::kOAuthPrefix) && !token.starts_with(github::kUserToServerPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        std::string("That does not look like a personal access token. Fine-grained tokens start with ") +
            github::kFineGrainedPrefix + ", classic ones with " + github::kClassicPrefix + ".");
  }
  const HTTPResponse response = *github::get("/user", token, {}, github::kJson, false);
  if (const auto scope = github::excessiveScope(response)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token carries the " + *scope +
            " scope, far more than reading numbers needs. Create a fine-grained token with read-only "
            "permissions instead.");
  }
  const Json user = response.object();
  return {.account = JsonAccess::string(user, "login").value_or("GitHub"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = classic ? "Classic token. A fine-grained token with read-only permissions is safer."
                          : "Fine-grained token."};
}

std::vector<RemoteProject> GitHubConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", github::kName);
  const HTTPResponse response = *github::get("/user/repos", token,
                                             {{"sort", "pushed"},
                                              {"direction", "desc"},
                                              {"per_page", "100"},
                                              {"affiliation", "owner,collaborator,organization_member"}},
                                             github::kJson, false, ctx.stop);
  const Json body = response.json();
  std::vector<RemoteProject> projects;
  if (!github::isListOfObjects(body)) return projects;
  for (const Json& repository : body) {
    const auto fullName = JsonAccess::string(repository, "full_name");
    if (!fullName) continue;
    RemoteProject project{.externalId = *fullName,
                          .name = *fullName,
                          .detail = github::repositoryDetail(repository),
                          .meta = {}};
    if (const Json* owner = JsonAccess::dict(repository, "owner")) {
      const auto avatar = JsonAccess::string(*owner, "avatar_url");
      if (avatar && avatar->starts_with("https://")) project.meta["iconUrl"] = *avatar;
    }
    projects.push_back(std::move(project));
  }
  // One page of 100 is read; its "link" header names a next page when there are more.
  const auto link = response.headers.find("link");
  CutNote::listing(ctx,
                   link != response.headers.end() && link->second.find("rel=\"next\"") != std::string::npos,
                   projects.size(), std::nullopt, "repositories");
  return projects;
}

std::optional<std::string> GitHubConnector::dashboardURL(const ProjectRecord& project,
                                                         const SourceRecord&) const {
  return github::kSite + project.externalId;
}

}  // namespace morvi
