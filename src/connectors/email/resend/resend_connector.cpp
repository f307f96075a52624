#include "connectors/email/resend/resend_connector.h"

#include <algorithm>
#include <utility>

#include "connectors/email/email_history.h"
#include "connectors/email/resend/resend_api.h"
#include "connectors/email/resend/resend_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi {
namespace resend {

constexpr const char* kKeyPrefix = "re_";
constexpr const char* kDashboard = "https://resend.com";

// A refusal that names a sending-only key.
bool sendingOnly(const HTTPResponse& response) {
  const auto body = JsonCodec::parse(response.data);
  return body && body->is_object() && JsonAccess::string(*body, "name") == "restricted_api_key";
}

}  // namespace resend

const ProviderInfo& ResendConnector::info() const {
  return catalogueOf<catalogue_text::resend>();
}

Connected ResendConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Resend API key.");
  if (!key.starts_with(resend::kKeyPrefix)) {
    throw MorviError(MorviError::Kind::invalid,
                     std::string("A Resend API key starts with ") + resend::kKeyPrefix + ".");
  }
  const HTTPResponse response = HTTP::send(resend::domainsRequest(key, {}));
  std::vector<Json> found;
  if (response.status == 200) {
    const Json reply = response.object();
    for (const Json& domain : JsonAccess::array(reply, "data")) found.push_back(domain);
  } else if (resend::sendingOnly(response)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This key can only send email, so it cannot read any numbers. Create a key with Full access in "
        "Resend and paste that one.");
  } else {
    found = resend::domains(key);
  }
  // A team without Resend's metrics would connect and then fail every refresh.
  resend::metrics(key, {});
  std::vector<std::string> names;
  for (const Json& domain : found) {
    if (auto name = JsonAccess::string(domain, "name")) names.push_back(std::move(*name));
  }
  const size_t count = names.size();
  const std::string account = count == 0   ? "Resend"
                              : count == 1 ? names.front()
                                           : "Resend (" + std::to_string(count) + " domains)";
  return {.account = account,
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key works. " + std::to_string(count) + " domain" + (count == 1 ? "" : "s") + " found."};
}

std::vector<RemoteProject> ResendConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", resend::kName);
  std::vector<RemoteProject> projects{{.externalId = resend::kWholeTeam,
                                       .name = "All domains",
                                       .detail = "Every email this Resend team sends",
                                       .meta = {}}};
  for (const Json& domain : resend::domains(key, ctx.stop)) {
    const auto id = JsonAccess::string(domain, "id");
    const auto name = JsonAccess::string(domain, "name");
    if (!id || !name) continue;
    std::string status = JsonAccess::string(domain, "status").value_or("");
    std::replace(status.begin(), status.end(), '_', ' ');
    StringMap meta;
    if (const auto host = Favicons::host(*name)) meta["domain"] = *host;
    projects.push_back(
        {.externalId = *id, .name = *name, .detail = std::move(status), .meta = std::move(meta)});
  }
  return projects;
}

std::optional<std::string> ResendConnector::dashboardURL(const ProjectRecord& project,
                                                         const SourceRecord&) const {
  if (project.externalId == resend::kWholeTeam) return std::string(resend::kDashboard) + "/emails";
  return std::string(resend::kDashboard) + "/domains/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
