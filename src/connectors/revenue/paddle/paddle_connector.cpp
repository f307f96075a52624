#include "connectors/revenue/paddle/paddle_connector.h"

#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_catalogue.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/http_ascii.h"
#include "core/support/http_failure.h"
#include "core/support/json_access.h"

namespace morvi::paddle {

using Kind = MorviError::Kind;

constexpr const char* kLiveDashboard = "https://vendors.paddle.com/";
constexpr const char* kSandboxDashboard = "https://sandbox-vendors.paddle.com/";
constexpr const char* kProbedResources[] = {"transactions", "subscriptions", "customers", "adjustments"};

std::string environmentOf(const std::string& key, const StringMap& fields) {
  if (key.starts_with(paddle::kSandboxKeyPrefix)) return paddle::kSandbox;
  if (key.starts_with(paddle::kLiveKeyPrefix)) return "live";
  return HTTPAscii::lower(FormFields::entry(fields, "environment")).find("sandbox") != std::string::npos
             ? paddle::kSandbox
             : "live";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace morvi::paddle

namespace morvi {

namespace paddle {

std::string base(std::string_view key, std::string_view environment) {
  const bool sandbox =
      key.starts_with(kKeyPrefix) ? key.starts_with(kSandboxMarker) : environment == kSandbox;
  return sandbox ? kSandboxBase : kLiveBase;
}

std::string currency(const Json& figures, const Json& record) {
  const auto own = JsonAccess::string(figures, "currency_code");
  return upperCurrency(own ? own : JsonAccess::string(record, "currency_code"));
}

}  // namespace paddle

const ProviderInfo& PaddleConnector::info() const {
  return catalogueOf<catalogue_text::paddle>();
}

Connected PaddleConnector::connect(const StringMap& fields) const {
  using namespace paddle;
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(Kind::invalid, "Paste a Paddle API key.");
  if (key.starts_with(paddle::kKeyPrefix) && !key.starts_with(paddle::kLiveKeyPrefix) &&
      !key.starts_with(paddle::kSandboxKeyPrefix)) {
    throw MorviError(Kind::invalid, "That is not a Paddle API key. API keys start with " +
                                        std::string(paddle::kLiveKeyPrefix) + " or " +
                                        std::string(paddle::kSandboxKeyPrefix) + ".");
  }
  const std::string environment = environmentOf(key, fields);
  const std::string base = paddle::base(key, environment);

  // The probes judge each status themselves: a 403 only means that resource stays unread.
  std::vector<std::string> readable;
  std::vector<std::string> refused;
  for (const char* resource : kProbedResources) {
    const HTTPResponse response =
        HTTP::send({.url = base + "/" + resource, .headers = bearerAuth(key), .query = {{"per_page", "1"}}});
    switch (response.status) {
      case 200:
        readable.emplace_back(resource);
        break;
      case 403:
        refused.emplace_back(resource);
        break;
      case 401:
        throw MorviError(Kind::auth,
                         "Paddle refused this key. Check that it is a Paddle Billing API key for the " +
                             environment + " environment.");
      case 429:
        throw MorviError(Kind::rateLimited, "Paddle is rate limiting requests.",
                         HTTP::retryAfter(response.headers));
      default:
        throw MorviError(Kind::provider, "Paddle answered " + std::to_string(response.status) + ".");
    }
  }
  if (readable.empty()) {
    throw MorviError(
        Kind::auth,
        "This Paddle key has no read permission Morvilane can use. Add read access to transactions.");
  }
  std::string account(FormFields::trimBlanks(FormFields::entry(fields, "name")));
  if (account.empty()) account = environment == paddle::kSandbox ? "Paddle sandbox" : "Paddle";
  std::string note = "Can read: " + joined(readable) + ".";
  if (!refused.empty()) note += " Cannot read: " + joined(refused) + ", so those widgets will show an error.";
  return {.account = std::move(account),
          .secrets = {{"key", key}},
          .meta = {{"env", environment}},
          .note = std::move(note)};
}

std::vector<RemoteProject> PaddleConnector::listProjects(const FetchContext& ctx) const {
  using namespace paddle;
  serviceSecret(ctx, "key", paddle::kName);
  const bool sandbox = FormFields::entry(ctx.source.meta, "env") == paddle::kSandbox;
  return {{.externalId = "account",
           .name = ctx.source.account,
           .detail = sandbox ? "Sandbox account" : "Paddle Billing account",
           .meta = {}}};
}

std::optional<std::string> PaddleConnector::dashboardURL(const ProjectRecord&,
                                                         const SourceRecord& source) const {
  return FormFields::entry(source.meta, "env") == paddle::kSandbox ? paddle::kSandboxDashboard
                                                                   : paddle::kLiveDashboard;
}

}  // namespace morvi
