#include "connectors/analytics/posthog/posthog_connector.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/posthog/posthog_api.h"
#include "connectors/analytics/posthog/posthog_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/self_hosted_address.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/white_space.h"

namespace morvi {
namespace posthog {

// Every character of the text is a number in Unicode's sense (digits of any script among them);
// text that is not UTF-8 is not.
bool isNumber(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
  }
  return true;
}

void probe(const std::string& base, const std::string& key, const std::vector<std::string>& projects) {
  for (const std::string& project : projects) {
    try {
      hogql(base, key, project, "SELECT 1");
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::provider) throw;
      throw unknownProject(project);
    }
  }
}

}  // namespace posthog

const ProviderInfo& PostHogConnector::info() const {
  return catalogueOf<catalogue_text::posthog>();
}

Connected PostHogConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const std::vector<std::string> projects = FormFields::listItems(FormFields::trimmed(fields, "projects"));
  const std::string host = FormFields::trimmed(fields, "base");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a PostHog personal API key.");
  if (key.starts_with(posthog::kProjectTokenPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        std::string("That is a project token, which only sends events. Create a personal API key (") +
            posthog::kPersonalKeyPrefix + ") with the Query read scope.");
  }
  if (projects.empty()) throw MorviError(MorviError::Kind::invalid, "Add at least one project ID.");
  if (!std::ranges::all_of(projects, posthog::isNumber)) {
    throw MorviError(MorviError::Kind::invalid, "A PostHog project ID is a number, like 12345.");
  }
  SelfHostedAddress::check(host);
  const StringMap meta{{"base", host}, {"projects", FormFields::joinedList(projects)}};
  posthog::probe(posthog::base(meta), key, projects);

  const size_t count = projects.size();
  return {.account = count == 1 ? "PostHog project " + projects.front()
                                : "PostHog (" + std::to_string(count) + " projects)",
          .secrets = {{"key", key}},
          .meta = meta,
          .note = "Key can query " + std::to_string(count) + " project" + (count == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> PostHogConnector::listProjects(const FetchContext& ctx) const {
  std::vector<RemoteProject> projects;
  for (const std::string& id : FormFields::storedList(FormFields::entry(ctx.source.meta, "projects"))) {
    projects.push_back({.externalId = id, .name = "Project " + id, .detail = "", .meta = {}});
  }
  return projects;
}

std::optional<std::string> PostHogConnector::dashboardURL(const ProjectRecord& project,
                                                          const SourceRecord& source) const {
  const std::string host = posthog::base(source.meta);
  if (!host.starts_with("https://")) return std::nullopt;
  return host + "/project/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
