#include "connectors/ads/metaads/metaads_connector.h"

#include "connectors/ads/ads_account_detail.h"
#include "connectors/ads/metaads/metaads_api.h"
#include "connectors/ads/metaads/metaads_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "core/support/text.h"
#include "core/support/white_space.h"

namespace morvi::metaads {

constexpr size_t kShortestToken = 30;
constexpr int kMaxAccountPages = 5;
constexpr const char* kAccountFields = "account_id,name,currency,account_status,timezone_name,business_name";
constexpr int64_t kActive = 1;

// The permissions granted to the token; none when the request or its reply fails.
std::vector<std::string> grantedPermissions(const std::string& token) {
  std::vector<std::string> granted;
  try {
    const Json body = get("me/permissions", token, {}).object();
    for (const Json& entry : JsonAccess::array(body, "data")) {
      const auto name = JsonAccess::string(entry, "permission");
      if (name && JsonAccess::string(entry, "status") == "granted") granted.push_back(*name);
    }
  } catch (const MorviError&) {
    return {};
  }
  return granted;
}

size_t readableAccounts(const std::string& token) {
  Json body;
  try {
    body = get("me/adaccounts", token, {{"fields", "account_id"}, {"limit", "100"}}).object();
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth) throw;
    throw MorviError(MorviError::Kind::invalid,
                     "This token cannot read ad accounts. Generate one with the ads_read permission.");
  }
  return JsonAccess::array(body, "data").size();
}

// An account's status; an absent or unreadable one (not a number, or beyond the integers) counts as
// active.
int64_t accountStatus(const Json& account) {
  const auto status = JsonAccess::number(account, "account_status");
  return status ? Numbers::toInt64(*status).value_or(kActive) : kActive;
}

RemoteProject accountProject(const Json& account, const std::string& id) {
  RemoteProject project;
  project.externalId = id;
  project.name = JsonAccess::string(account, "name").value_or(id);
  if (auto currency = JsonAccess::string(account, "currency")) project.meta["currency"] = *currency;
  if (auto zone = JsonAccess::string(account, "timezone_name")) project.meta["timeZone"] = *zone;
  if (auto number = JsonAccess::string(account, "account_id")) project.meta["accountId"] = *number;
  project.detail = accountDetail({JsonAccess::string(account, "business_name").value_or(""),
                                  JsonAccess::string(account, "currency").value_or(""),
                                  accountStatus(account) != kActive ? "not active" : ""});
  return project;
}

const ProviderInfo& catalogue() {
  return catalogueOf<catalogue_text::metaads>();
}

}  // namespace morvi::metaads

namespace morvi {

const ProviderInfo& MetaAdsConnector::info() const {
  return catalogueOf<catalogue_text::metaads>();
}

Connected MetaAdsConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "key", "Paste a Meta access token.");
  if (Text::characterCount(token) < metaads::kShortestToken || WhiteSpace::contains(token)) {
    throw MorviError(MorviError::Kind::invalid, "That does not look like a Meta access token.");
  }
  const Json me = metaads::get("me", token, {{"fields", "id,name"}}).object();
  const size_t accounts = metaads::readableAccounts(token);
  if (accounts == 0) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token sees no ad accounts. Assign an ad account to the system user, then try again.");
  }
  std::string note = "Reads " + std::to_string(accounts) + " ad account" + (accounts == 1 ? "" : "s") + ".";
  for (const std::string& permission : metaads::grantedPermissions(token)) {
    if (permission == "ads_management" || permission == "business_management") {
      note += " This token can also change ads; one with only ads_read is safer. Morvilane only ever reads.";
      break;
    }
  }
  return {.account = JsonAccess::string(me, "name").value_or("Meta Ads"),
          .secrets = {{"key", token}},
          .meta = {},
          .note = note};
}

std::vector<RemoteProject> MetaAdsConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "key", "The Meta access token is missing.");
  std::vector<RemoteProject> projects;
  const bool cut = readPages(
      {.by = PageBy::cursor,
       .url = "me/adaccounts",
       .query = {{"fields", metaads::kAccountFields}, {"limit", "100"}},
       .param = "after",
       .maxPages = metaads::kMaxAccountPages},
      [&](const std::string& path, const QueryItems& query) {
        return metaads::get(path, key, query, ctx.stop).object();
      },
      [&](const Json& page) {
        for (const Json& account : JsonAccess::array(page, "data")) {
          if (const auto id = JsonAccess::string(account, "id"))
            projects.push_back(metaads::accountProject(account, *id));
        }
        return PageStep::to(metaads::nextCursor(page));
      });
  CutNote::listing(ctx, cut, projects.size(), std::nullopt, "ad accounts");
  return projects;
}

std::optional<std::string> MetaAdsConnector::dashboardURL(const ProjectRecord& project,
                                                          const SourceRecord&) const {
  std::string act;
  if (const auto number = project.meta.find("accountId"); number != project.meta.end()) {
    act = number->second;
  } else {
    act = project.externalId;
    for (size_t at = act.find("act_"); at != std::string::npos; at = act.find("act_", at)) act.erase(at, 4);
  }
  // The number comes from Meta's reply: encoded, it can only ever be the value of "act".
  return std::string(metaads::kAdsManager) + "/adsmanager/manage/campaigns?act=" + HTTP::encode(act);
}

}  // namespace morvi
