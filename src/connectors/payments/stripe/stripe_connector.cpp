#include "connectors/payments/stripe/stripe_connector.h"

#include <algorithm>
#include <array>

#include "connectors/payments/payment_kit.h"
#include "connectors/payments/stripe/stripe_api.h"
#include "connectors/payments/stripe/stripe_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::stripe {

constexpr const char* kLiveRestricted = "rk_live_";
constexpr const char* kTestRestricted = "rk_test_";
constexpr const char* kRestricted = "rk_";
constexpr std::array<const char*, 2> kStandardSecret = {"sk_live_", "sk_test_"};

struct Probe {
  const char* label;
  const char* path;
};
constexpr std::array<Probe, 3> kProbes = {{
    {"volume", "balance_transactions"},
    {"customers", "customers"},
    {"subscriptions", "subscriptions"},
}};

// The account's name and default currency; nothing that goes wrong here stops connecting.
std::pair<std::string, std::string> account(const std::string& key) {
  try {
    const HTTPResponse response =
        HTTP::send({.url = std::string(stripe::kBase) + "account", .headers = bearerAuth(key)});
    if (response.status != 200) return {"Stripe", ""};
    const Json body = response.object();
    std::optional<std::string> name;
    if (const Json* settings = JsonAccess::dict(body, "settings")) {
      if (const Json* dashboard = JsonAccess::dict(*settings, "dashboard")) {
        name = JsonAccess::string(*dashboard, "display_name");
      }
    }
    if (!name) {
      if (const Json* profile = JsonAccess::dict(body, "business_profile"))
        name = JsonAccess::string(*profile, "name");
    }
    return {name.value_or("Stripe"), JsonAccess::string(body, "default_currency").value_or("")};
  } catch (const MorviError&) {
    return {"Stripe", ""};
  }
}

}  // namespace morvi::stripe

namespace morvi {

const ProviderInfo& StripeConnector::info() const {
  return catalogueOf<catalogue_text::stripe>();
}

Connected StripeConnector::connect(const StringMap& fields) const {
  using namespace stripe;
  const std::string key = FormFields::filledIn(fields, "key", "Paste a restricted Stripe key.");
  if (std::ranges::any_of(kStandardSecret, [&](const char* prefix) { return key.starts_with(prefix); })) {
    throw MorviError(MorviError::Kind::invalid,
                     "That is a standard secret key, which can move money. Create a restricted key with "
                     "read-only access and paste that instead.");
  }
  if (!key.starts_with(kRestricted)) {
    throw MorviError(MorviError::Kind::invalid, std::string("A restricted Stripe key starts with ") +
                                                    kLiveRestricted + " or " + kTestRestricted + ".");
  }
  std::vector<std::string> canRead;
  std::vector<std::string> cannotRead;
  for (const Probe& probe : kProbes) {
    const HTTPResponse response = HTTP::send({.url = std::string(stripe::kBase) + probe.path,
                                              .headers = bearerAuth(key),
                                              .query = {{"limit", "1"}}});
    if (response.status == 401) throw MorviError(MorviError::Kind::auth, "Stripe refused this key.");
    // An outage or a rate limit says nothing about what the key may read.
    if (response.status == 429 || response.status >= 500) throw HTTP::failure(stripe::kName, response);
    (response.status == 200 ? canRead : cannotRead).push_back(probe.label);
  }
  if (canRead.empty()) {
    throw MorviError(MorviError::Kind::auth,
                     "This key cannot read balance transactions, customers or subscriptions. Give it Read "
                     "access to those three.");
  }
  auto [name, currency] = account(key);
  const std::string note = PaymentKit::accessNote(canRead, cannotRead);
  if (key.starts_with(kTestRestricted)) name += " (test mode)";
  return {.account = name, .secrets = {{"key", key}}, .meta = {{"currency", currency}}, .note = note};
}

std::vector<RemoteProject> StripeConnector::listProjects(const FetchContext& ctx) const {
  using namespace stripe;
  return {{.externalId = "account",
           .name = ctx.source.account,
           .detail = "The whole Stripe account",
           .meta = {}}};
}

std::optional<std::string> StripeConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return stripe::kDashboard;
}

ListingStop stripe::listEach(const std::string& path, const std::string& key, const QueryItems& query,
                             int maxPages, const std::function<void(const Json& item)>& each,
                             std::stop_token stop, const StringMap& headers) {
  constexpr size_t kAsked = 100;
  QueryItems first = query;
  first.emplace_back("limit", std::to_string(kAsked));
  StringMap sent = bearerAuth(key);
  sent.insert(headers.begin(), headers.end());
  return readListing(
      {.by = PageBy::cursor,
       .url = std::string(stripe::kBase) + path,
       .query = std::move(first),
       .param = "starting_after",
       .maxPages = std::max(maxPages, 1)},
      [&](const std::string& url, const QueryItems& items) {
        const HTTPResponse response = HTTP::send({.url = url, .headers = sent, .query = items, .stop = stop});
        if (response.status < 200 || response.status > 299) {
          const MorviError error = HTTP::failure(stripe::kName, response);
          const bool refused = response.status >= 400 && response.status < 500 &&
                               error.kind() != MorviError::Kind::rateLimited;
          if (refused) throw Refused(error, response.status);
          throw error;
        }
        return response.object();
      },
      [&](const Json& body) {
        auto data = JsonAccess::array(body, "data");
        const bool overfull = keepAsked(data, kAsked);
        for (const Json& item : data) each(item);
        if (overfull) return PageStep::cutShort(ListingStop::overfull);
        const auto more = body.find("has_more");
        const bool hasMore = more != body.end() && more->is_boolean() && more->get<bool>();
        if (!hasMore || data.empty()) return PageStep::end();
        return PageStep::to(JsonAccess::string(data.back().get(), "id"));
      });
}

stripe::Listed stripe::list(const std::string& path, const std::string& key, const QueryItems& query,
                            int maxPages, std::stop_token stop, const StringMap& headers) {
  Listed listed;
  listed.stop = listEach(
      path, key, query, maxPages, [&](const Json& item) { listed.items.push_back(item); }, stop, headers);
  return listed;
}

}  // namespace morvi
