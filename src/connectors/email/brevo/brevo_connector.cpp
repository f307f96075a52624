#include "connectors/email/brevo/brevo_connector.h"

#include <utility>

#include "connectors/email/brevo/brevo_api.h"
#include "connectors/email/brevo/brevo_catalogue.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace brevo {

constexpr const char* kApiKeyPrefix = "xkeysib-";
constexpr const char* kSmtpKeyPrefix = "xsmtpsib-";

// The first non-empty text among the account's company name and e-mail address.
std::string accountName(const Json& reply) {
  for (const char* field : {"companyName", "email"}) {
    const auto text = JsonAccess::string(reply, field);
    if (text && !text->empty()) return *text;
  }
  return "Brevo";
}

}  // namespace brevo

const ProviderInfo& BrevoConnector::info() const {
  return catalogueOf<catalogue_text::brevo>();
}

Connected BrevoConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Brevo API key.");
  if (key.starts_with(brevo::kSmtpKeyPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This is a Brevo SMTP key, which can only send. Paste an API key from the API keys tab instead.");
  }
  try {
    const Json account = brevo::get("/account", key, {});
    return {.account = brevo::accountName(account),
            .secrets = {{"key", key}},
            .meta = {},
            .note = "Key works. Morvilane only reads with it."};
  } catch (const MorviError& refused) {
    if (refused.kind() != MorviError::Kind::auth) throw;
    // A key limited to transactional email cannot read the account but can read its statistics.
    const std::string today = Days::string(systemClock()(), Days::utc());
    try {
      brevo::get(brevo::kReportPath, key, {{"startDate", today}, {"endDate", today}});
    } catch (const MorviError&) {
      throw refused;
    }
    return {
        .account = "Brevo",
        .secrets = {{"key", key}},
        .meta = {},
        .note =
            "This key is limited to transactional email: sending numbers work, contacts and campaigns need "
            "a key that can read them."};
  }
}

std::vector<RemoteProject> BrevoConnector::listProjects(const FetchContext& ctx) const {
  return {{.externalId = "account", .name = ctx.source.account, .detail = "Brevo account", .meta = {}}};
}

std::optional<std::string> BrevoConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.brevo.com";
}

}  // namespace morvi
