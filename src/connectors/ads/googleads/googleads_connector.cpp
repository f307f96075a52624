/*
 * Lists the Google Ads accounts the user can reach. It asks for the directly accessible customers,
 * searches each for the client accounts below it, and collects them in one Findings, which merges
 * accounts reached by several routes and keeps the shallowest. The customer an account was found
 * through is stored with the project, as later searches have to name it as the login. A refusal by
 * one customer does not stop the others, and caps on customers and accounts bound the work, with a
 * note when something was cut.
 */
#include "connectors/ads/googleads/googleads_connector.h"

#include <unordered_map>

#include "connectors/ads/ads_account_detail.h"
#include "connectors/ads/googleads/googleads_api.h"
#include "connectors/ads/googleads/googleads_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::googleads {

// Each customer costs one or two searches, so a listing sends at most 50 after the first call.
constexpr size_t kMaxCustomers = 25;
constexpr size_t kMaxAccounts = 200;

// Asks for the level and the manager flag because Findings ranks routes by the one and drops
// accounts by the other.
constexpr const char* kClientQuery =
    "SELECT customer_client.id, customer_client.descriptive_name, customer_client.currency_code, "
    "customer_client.time_zone, customer_client.manager, customer_client.level, customer_client.test_account "
    "FROM customer_client WHERE customer_client.status = 'ENABLED'";
// Selects no level, which does no harm: the customer describes itself, and take gives an account
// whose id equals the root level 0.
constexpr const char* kCustomerQuery =
    "SELECT customer.id, customer.descriptive_name, customer.currency_code, customer.time_zone, "
    "customer.manager, customer.test_account FROM customer LIMIT 1";

// An account found below an accessible customer.
struct Found {
  std::string id;
  std::string name;
  std::string currency;
  std::string zone;
  double level = 0;
  // Digits of the accessible customer whose search returned this account; equal to id when the
  // account is reached directly.
  std::string root;
  bool test = false;
};

// The accounts of a listing in the order they were first found; a deeper find of a known account
// never replaces a shallower one. Only the accounts that can be listed are kept, each found again
// in one look-up, so a manager with a hundred thousand clients costs no more than one pass.
class Findings {
 public:
  void take(const Json& account, const std::string& root) {
    const auto idText = idOf(account);
    const auto manager = account.find("manager");
    // Manager accounts are not offered as projects. Only a JSON true marks one, so an account
    // without the flag is kept.
    if (!idText || (manager != account.end() && *manager == true)) return;
    const std::string id = digits(*idText);
    if (id.empty()) return;
    // A client without a level counts as 1, one step below the root, so it can never outrank a
    // direct find.
    const double level = id == root ? 0 : JsonAccess::number(account, "level").value_or(1);
    const auto known = positions_.find(id);
    // At equal depth the first find stays. An account seen at level 2 below a manager and later as
    // its own root at level 0 is replaced, and so loses the need for a login id.
    if (known != positions_.end() && found_[known->second].level <= level) return;
    // The cap applies to new ids only, so a known account can still be replaced by a shallower
    // find when the list is full. The 201st different account sets the flag.
    if (known == positions_.end() && found_.size() == kMaxAccounts) {
      full_ = true;
      return;
    }
    const auto test = account.find("testAccount");
    Found record{.id = id,
                 .name = JsonAccess::string(account, "descriptiveName").value_or(""),
                 .currency = JsonAccess::string(account, "currencyCode").value_or(""),
                 .zone = JsonAccess::string(account, "timeZone").value_or(""),
                 .level = level,
                 .root = root,
                 .test = test != account.end() && test->is_boolean() && test->get<bool>()};
    if (known != positions_.end()) {
      // Overwriting in place keeps the account's position in the listing and leaves the stored
      // indexes valid.
      found_[known->second] = std::move(record);
    } else {
      // The size before the push is the index the record is about to get, so this has to come
      // before push_back.
      positions_.emplace(id, found_.size());
      found_.push_back(std::move(record));
    }
  }

  // True when an account was left out for want of room.
  bool full() const { return full_; }

  std::vector<RemoteProject> projects() const {
    std::vector<RemoteProject> projects;
    for (const Found& found : found_) projects.push_back(project(found));
    return projects;
  }

 private:
  // The id as text; a number only when it is a whole number within the integers.
  static std::optional<std::string> idOf(const Json& account) {
    // Text is preferred as it carries the id exactly; a number goes through a double and is
    // accepted only if it converts to a whole integer.
    if (auto text = JsonAccess::string(account, "id")) return text;
    const auto id = account.find("id");
    if (id == account.end() || !id->is_number()) return std::nullopt;
    const auto whole = Numbers::wholeToInt64(id->get<double>());
    return whole ? std::optional<std::string>(std::to_string(*whole)) : std::nullopt;
  }

  static RemoteProject project(const Found& found) {
    RemoteProject project;
    project.externalId = found.id;
    const std::string dashedId = dashed(found.id);
    project.name = found.name.empty() ? "Account " + dashedId : found.name;
    project.detail = accountDetail({dashedId, found.currency, found.test ? "test account" : ""});
    if (!found.currency.empty()) project.meta["currency"] = found.currency;
    if (!found.zone.empty()) project.meta["timeZone"] = found.zone;
    // Set only for an account reached through another customer. For a direct one the missing key
    // means that no login id is needed.
    if (found.root != found.id) project.meta["loginCustomerId"] = found.root;
    return project;
  }

  std::vector<Found> found_;
  std::unordered_map<std::string, size_t> positions_;  // id → its place in found_
  bool full_ = false;
};

// The accessible customers whose accounts are searched, and whether more were left unsearched.
struct Customers {
  std::vector<std::string> ids;
  bool cut = false;
};

Customers accessibleCustomers(const GoogleRequester& google) {
  const Json body = call(google, "GET", std::string(kAPI) + kVersion + "/customers:listAccessibleCustomers",
                         std::nullopt, std::nullopt)
                        .object();
  Customers customers;
  const auto names = body.find("resourceNames");
  if (names == body.end() || !names->is_array()) return customers;
  for (const Json& name : *names) {
    if (!name.is_string()) continue;
    // A resource name such as "customers/1234567890" is reduced to its digits, the form in which
    // take compares ids with the root.
    std::string id = digits(name.get<std::string>());
    if (id.empty()) continue;
    // Tested after the id has proved usable, so the flag is set only when a 26th usable customer
    // exists, not when there are exactly 25.
    if (customers.ids.size() == kMaxCustomers) {
      customers.cut = true;
      break;
    }
    customers.ids.push_back(std::move(id));
  }
  return customers;
}

// Searches one accessible customer: its client accounts, or the customer alone when it has none.
void readCustomer(const GoogleRequester& google, const std::string& root, Findings& findings) {
  bool anyClient = false;
  // The customer is also passed as the login, since its clients are reached through it.
  for (const Json& row : search(google, root, root, kClientQuery)) {
    if (const Json* client = JsonAccess::dict(row, "customerClient")) {
      // Set for a row that take then drops, too. A customer whose client rows are all managers
      // therefore adds nothing and does not fall through to the second search.
      anyClient = true;
      findings.take(*client, root);
    }
  }
  if (anyClient) return;
  // Without client rows the customer is asked about itself, this time without a login id.
  for (const Json& row : search(google, root, std::nullopt, kCustomerQuery)) {
    if (const Json* customer = JsonAccess::dict(row, "customer")) findings.take(*customer, root);
  }
}

const ProviderInfo& catalogue() {
  return catalogueOf<catalogue_text::googleads>();
}

}  // namespace morvi::googleads

namespace morvi {

const ProviderInfo& GoogleAdsConnector::info() const {
  return googleads::catalogue();
}

std::vector<RemoteProject> GoogleAdsConnector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, googleads::kService);
  googleads::Findings findings;
  bool answered = false;
  std::optional<MorviError> firstRefusal;
  const googleads::Customers customers = googleads::accessibleCustomers(google);
  for (const std::string& root : customers.ids) {
    try {
      googleads::readCustomer(google, root, findings);
      // Reached only when the searches did not throw, so a customer that answers with no accounts
      // still counts as answered.
      answered = true;
    } catch (const MorviError& error) {
      const auto kind = error.kind();
      // These kinds are taken to concern the one customer, such as an account the user may not
      // read. Any other kind is rethrown at once and ends the listing, and the accounts found so
      // far are lost with it.
      const bool onlyThisCustomer = kind == MorviError::Kind::auth || kind == MorviError::Kind::provider ||
                                    kind == MorviError::Kind::invalid;
      if (!onlyThisCustomer) throw;
      if (!firstRefusal) firstRefusal = error;
    }
  }
  // With three customers of which one refuses, the accounts of the other two are listed and the
  // refusal is not reported. If all three refuse, the first error is thrown; with no customers at
  // all the list is simply empty.
  if (!answered && firstRefusal) throw *firstRefusal;
  std::vector<RemoteProject> projects = findings.projects();
  // Either cap is enough to mark the listing as cut: customers left unsearched or accounts left
  // out for want of room.
  CutNote::listing(ctx, customers.cut || findings.full(), projects.size(), std::nullopt, "ad accounts");
  return projects;
}

std::optional<std::string> GoogleAdsConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return std::string(googleads::kWeb) + "/aw/overview";
}

}  // namespace morvi
