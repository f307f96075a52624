#include "connectors/ops/sentry/sentry_connector.h"

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/sentry/sentry_api.h"
#include "connectors/ops/sentry/sentry_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace sentry {

// Sentry's organisation auth tokens, made for CI, start with this and cannot read data.
constexpr const char* kOrgTokenPrefix = "sntrys_";
constexpr int kListPages = 5;

bool isSlug(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// A project's id as text: text as it is, a number (or numeric text) as a whole decimal, fraction
// dropped; none for anything else or a number beyond 64 bits.
std::optional<std::string> projectId(const Json& project) {
  if (std::optional<std::string> text = JsonAccess::string(project, "id")) return text;
  if (project.contains("id") && project["id"].is_boolean()) return std::nullopt;
  const std::optional<double> number = JsonAccess::number(project, "id");
  const std::optional<int64_t> whole = number ? Numbers::toInt64(*number) : std::nullopt;
  if (!whole) return std::nullopt;
  return std::to_string(*whole);
}

std::optional<RemoteProject> remoteProject(const Json& project) {
  std::optional<std::string> id = projectId(project);
  std::optional<std::string> slug = JsonAccess::string(project, "slug");
  if (!id || !slug) return std::nullopt;
  return RemoteProject{.externalId = std::move(*id),
                       .name = JsonAccess::string(project, "name").value_or(*slug),
                       .detail = JsonAccess::string(project, "platform").value_or(""),
                       .meta = {{"slug", *slug}}};
}

}  // namespace sentry

const ProviderInfo& SentryConnector::info() const {
  return catalogueOf<catalogue_text::sentry>();
}

Connected SentryConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  const std::string org = FormFields::trimmed(fields, "org");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Sentry auth token.");
  if (token.starts_with("http") || token.find('@') != std::string::npos) {
    throw MorviError(MorviError::Kind::invalid,
                     "That is a DSN, which can only send events. Paste an auth token instead.");
  }
  if (token.starts_with(sentry::kOrgTokenPrefix)) {
    throw MorviError(MorviError::Kind::invalid,
                     "That is an organisation token for CI, which cannot read data. Create a personal token "
                     "with org:read and event:read.");
  }
  if (!sentry::isSlug(org)) {
    throw MorviError(MorviError::Kind::invalid,
                     "Enter the organisation slug, the short name in your Sentry address.");
  }
  const std::string typedBase = FormFields::trimmed(fields, "base");
  if (!typedBase.empty() && !typedBase.starts_with("https://")) {
    throw MorviError(MorviError::Kind::invalid, "The self-hosted address must start with https://.");
  }
  std::vector<Json> firstPage;
  try {
    firstPage = sentry::projects(OpsKit::httpsBase(typedBase, sentry::kCloud), org, token, 1).projects;
  } catch (const MorviError& error) {
    // A refusal, a rate limit or the service failing (a 5xx, "Sentry answered 5..") speaks for
    // itself; any other unreadable listing means the slug names no organisation the token sees.
    const bool serviceFailed = error.message().starts_with(std::string(sentry::kName) + " answered 5");
    if (error.kind() != MorviError::Kind::provider || serviceFailed) throw;
    throw MorviError(MorviError::Kind::invalid,
                     "Sentry does not know the organisation " + org + " for this token.");
  }
  return {.account = org,
          .secrets = {{"token", token}},
          .meta = {{"org", org}, {"base", typedBase}},
          .note = OpsKit::tokenReads(firstPage.size(), "project")};
}

std::vector<RemoteProject> SentryConnector::listProjects(const FetchContext& ctx) const {
  constexpr const char* kMissing = "The Sentry token is missing.";
  const std::string& token = serviceSecret(ctx, "token", "Sentry");
  const std::string& org = FormFields::required(ctx.source.meta, "org", kMissing);
  const sentry::ProjectPages pages =
      sentry::projects(sentry::base(ctx.source), org, token, sentry::kListPages, ctx.stop);
  std::vector<RemoteProject> list;
  for (const Json& project : pages.projects) {
    if (std::optional<RemoteProject> remote = sentry::remoteProject(project))
      list.push_back(std::move(*remote));
  }
  CutNote::listing(ctx, pages.cut, list.size(), std::nullopt, "projects");
  return list;
}

std::optional<std::string> SentryConnector::dashboardURL(const ProjectRecord& project,
                                                         const SourceRecord& source) const {
  const auto org = source.meta.find("org");
  const auto slug = project.meta.find("slug");
  if (org == source.meta.end() || slug == project.meta.end()) return std::nullopt;
  return sentry::base(source) + "/organizations/" + HTTP::encode(org->second) + "/projects/" +
         HTTP::encode(slug->second) + "/";
}

}  // namespace morvi
