#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/shared/bearer_auth.h"
#include "core/engine/worker_pool.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::dodo {

constexpr const char* kPrefix = "dodo:pay:";
// Lookups a call makes at most, and how many run at once.
constexpr size_t kLookupsPerCall = 120;
constexpr size_t kAtOnce = 8;

// "5400.0|USD": the amount as the shortest text that reads back the same, ".0" on whole numbers.
std::string entryText(const Settlement& settlement) {
  std::string amount = Numbers::formatDouble(settlement.amount);
  if (amount.find_first_not_of("-0123456789") == std::string::npos) amount += ".0";
  return amount + "|" + settlement.currency;
}

// An entry's settlement; none when it is not an amount and a currency.
std::optional<Settlement> readEntry(const std::string& text) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t bar = std::min(text.find('|', from), text.size());
    if (bar > from) pieces.push_back(text.substr(from, bar - from));
    from = bar + 1;
  }
  if (pieces.size() != 2) return std::nullopt;
  const auto amount = Numbers::finite(Numbers::parseDoubleC(pieces[0]));
  if (!amount) return std::nullopt;
  return Settlement{.amount = *amount, .currency = pieces[1]};
}

std::optional<Settlement> lookUp(const std::string& id, const Access& access, const std::stop_token& stop) {
  try {
    const HTTPResponse response = HTTP::send({.url = access.base + "/payments/" + HTTP::encode(id),
                                              .headers = bearerAuth(access.key),
                                              .stop = stop});
    if (response.status != 200) return std::nullopt;
    const Json payment = response.object();
    const auto amount = JsonAccess::number(payment, "settlement_amount");
    const auto currency = JsonAccess::string(payment, "settlement_currency");
    if (!amount || !currency) return std::nullopt;
    return Settlement{.amount = *amount, .currency = *currency};
  } catch (const MorviError&) {
    return std::nullopt;
  }
}

std::map<std::string, Settlement> settlements(const std::vector<std::string>& paymentIds,
                                              const Access& access, Cache& cache, std::stop_token stop) {
  std::map<std::string, Settlement> found;
  std::vector<std::string> unknown;
  std::set<std::string> seen;
  for (const std::string& id : paymentIds) {
    if (!seen.insert(id).second) continue;
    const auto entry = cache.kv(kPrefix + id);
    if (!entry) {
      unknown.push_back(id);
    } else if (const auto settlement = readEntry(*entry)) {
      found[id] = *settlement;
    }
  }
  if (unknown.size() > kLookupsPerCall) unknown.resize(kLookupsPerCall);
  // Batch by batch, so no more than kAtOnce requests reach the service together.
  for (size_t at = 0; at < unknown.size(); at += kAtOnce) {
    const std::vector<std::string> batch(
        unknown.begin() + static_cast<std::ptrdiff_t>(at),
        unknown.begin() + static_cast<std::ptrdiff_t>(std::min(at + kAtOnce, unknown.size())));
    const auto answers =
        parallelMap(batch, kAtOnce, [&](const std::string& id) { return lookUp(id, access, stop); });
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!answers[i]) continue;
      found[batch[i]] = *answers[i];
      cache.setKV(kPrefix + batch[i], entryText(*answers[i]));
    }
  }
  return found;
}

}  // namespace morvi::dodo
