#include "connectors/ai/cursor/cursor_connector.h"

#include <algorithm>

#include "connectors/ai/ai_source.h"
#include "connectors/ai/cursor/cursor_api.h"
#include "connectors/ai/cursor/cursor_catalogue.h"
#include "connectors/ai/cursor/cursor_spend.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::cursor {

std::string membersNote(size_t count) {
  return "Key works: " + std::to_string(count) + " team member" + (count == 1 ? "" : "s") + ".";
}

}  // namespace morvi::cursor

namespace morvi {

const ProviderInfo& CursorConnector::info() const {
  return catalogueOf<catalogue_text::cursor>();
}

Connected CursorConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Cursor Admin API key.");

  const Json reply = cursor::request("/teams/members", key, std::nullopt, {});
  const auto members = JsonAccess::array(reply, "teamMembers");
  const auto current = std::ranges::count_if(members, [](const Json& member) {
    const auto removed = member.find("isRemoved");
    return !(removed != member.end() && removed->is_boolean() && removed->get<bool>());
  });
  return {.account = "Cursor team",
          .secrets = {{"key", key}},
          .meta = {},
          .note = cursor::membersNote(static_cast<size_t>(current))};
}

std::vector<RemoteProject> CursorConnector::listProjects(const FetchContext&) const {
  return {domainProject("team", "Cursor team", "Whole team", cursor::kDomain)};
}

std::optional<std::string> CursorConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return cursor::kDashboard;
}

}  // namespace morvi
