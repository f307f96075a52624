#include "connectors/email/beehiiv/beehiiv_connector.h"

#include <utility>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

constexpr int kPublicationPages = 5;

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "beehiiv";
  info.listing = 35;
  info.name = "Beehiiv";
  info.connect = ConnectKind::key;
  info.blurb = "Newsletter subscribers, new subscriptions and post opens and clicks, per publication";
  info.metrics = {
      EmailKit::stateMetric("subscribers", "Active subscribers"),
      EmailKit::dailyMetric("new_subscribers", "New subscriptions"),
      EmailKit::dailyMetric("sent", "Post emails sent"),
      EmailKit::dailyMetric("delivered", "Post emails delivered"),
      EmailKit::dailyMetric("opens", "Unique opens"),
      EmailKit::dailyMetric("clicks", "Unique clicks"),
      EmailKit::dailyMetric("unsubscribes", "Unsubscribes from posts"),
      EmailKit::dailyMetric("open_rate", "Open rate", MetricUnit::percent),
      EmailKit::dailyMetric("click_rate", "Click rate", MetricUnit::percent),
  };
  info.dimensions = {{.id = "posts", .name = "Top posts", .metrics = {"opens", "clicks", "sent"}}};
  info.limits = {.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {
      {.id = "key", .label = "API key", .placeholder = "Paste the key", .secret = true, .optional = false}};
  info.help =
      "In Beehiiv open Settings, then API under Workspace settings, and choose Create new API key. You can "
      "limit "
      "the key to the publications you want to track. Beehiiv keys have no read-only option; Morvilane only "
      "ever "
      "reads with it. Post numbers count on the day a post was published.";
  info.realtime = false;
  return info;
}

}  // namespace

namespace BeehiivAPI {

std::optional<double> epochSeconds(const Json& object, std::string_view field) {
  const auto found = object.find(std::string(field));
  if (found == object.end() || !(found->is_number() || found->is_string())) return std::nullopt;
  return JsonAccess::number(object, field);
}

}  // namespace BeehiivAPI

const ProviderInfo& BeehiivConnector::info() const {
  static const ProviderInfo info = makeInfo();
  return info;
}

Json BeehiivConnector::get(const std::string& path, const std::string& key, QueryItems query,
                           std::stop_token stop) {
  return EmailKit::getObject(BeehiivAPI::kName, std::string(BeehiivAPI::kBase) + path, bearerAuth(key),
                             std::move(query), std::move(stop));
}

std::vector<Json> BeehiivConnector::publications(const std::string& key, std::stop_token stop) {
  std::vector<Json> found;
  for (int page = 1;; ++page) {
    const Json reply = get("/publications", key,
                           {{"expand[]", "stats"}, {"limit", "100"}, {"page", std::to_string(page)}}, stop);
    for (const Json& publication : JsonAccess::array(reply, "data")) found.push_back(publication);
    const auto pages = JsonAccess::number(reply, "total_pages");
    if (!pages || page >= kPublicationPages || !(page < *pages)) return found;
  }
}

Connected BeehiivConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Beehiiv API key.");
  const std::vector<Json> found = publications(key);
  if (found.empty()) throw MorviError(MorviError::Kind::auth, "This key cannot see any Beehiiv publication.");
  auto account = JsonAccess::string(found.front(), "organization_name");
  if (!account) account = JsonAccess::string(found.front(), "name");
  return {.account = account.value_or("Beehiiv"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key works. " + std::to_string(found.size()) + " publication" +
                  (found.size() == 1 ? "" : "s") + " found."};
}

std::vector<RemoteProject> BeehiivConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = EmailKit::requiredKey(ctx, BeehiivAPI::kName);
  std::vector<RemoteProject> projects;
  for (const Json& publication : publications(key, ctx.stop)) {
    const auto id = JsonAccess::string(publication, "id");
    if (!id) continue;
    projects.push_back({.externalId = *id,
                        .name = JsonAccess::string(publication, "name").value_or("Publication"),
                        .detail = JsonAccess::string(publication, "organization_name").value_or(""),
                        .meta = {}});
  }
  return projects;
}

std::optional<std::string> BeehiivConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.beehiiv.com";
}

}  // namespace morvi
