#include "connectors/ops/cloudflare/cloudflare_limits.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "connectors/ops/cloudflare/cloudflare_graphql.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::cloudflare {

constexpr double kDay = 86'400;

int64_t bounded(int64_t count) {
  return std::clamp<int64_t>(count, 1, kMaxCount);
}

// A whole decimal number with an optional sign, within 64 bits.
std::optional<int64_t> whole(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const size_t bar = text.find('|');
    const std::string_view piece = text.substr(0, bar);
    if (!piece.empty()) pieces.push_back(piece);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return pieces;
}

// A member in seconds as whole days, cut toward zero; none when missing or beyond 64 bits.
std::optional<int64_t> days(const Json& settings, std::string_view key) {
  const std::optional<double> seconds = JsonAccess::number(settings, key);
  return seconds ? Numbers::toInt64(*seconds / kDay) : std::nullopt;
}

std::string encode(const Plan& plan, double now) {
  std::string time = Numbers::formatDouble(now);
  if (time.find_first_of(".e") == std::string::npos) time += ".0";
  return time + "|" + (plan.enabled ? "1" : "0") + "|" + std::to_string(plan.maxDays) + "|" +
         std::to_string(plan.historyDays) + "|" + std::to_string(plan.pageSize);
}

std::string probeQuery(const std::string& zoneTag) {
  return "{ viewer { zones(filter: {zoneTag: \"" + zoneTag +
         "\"}) { settings { httpRequests1dGroups { enabled maxDuration maxPageSize notOlderThan } } } } }";
}

std::string key(const std::string& zoneTag) {
  return "cloudflare:limits:" + zoneTag;
}

std::optional<Plan> stored(const Cache& cache, const std::string& zoneTag, double now) {
  const std::optional<std::string> entry = cache.kv(key(zoneTag));
  if (!entry) return std::nullopt;
  const std::vector<std::string_view> parts = fields(*entry);
  if (parts.size() != 5) return std::nullopt;
  const std::optional<double> probed = Numbers::finite(Numbers::parseDoubleC(parts[0]));
  if (!probed || !(now - *probed < kDay)) return std::nullopt;
  const std::optional<int64_t> maxDays = whole(parts[2]);
  const std::optional<int64_t> historyDays = whole(parts[3]);
  const std::optional<int64_t> pageSize = whole(parts[4]);
  // The fetch never writes a count below 1; such an entry is asked for again.
  if (!maxDays || !historyDays || !pageSize || *maxDays < 1 || *historyDays < 1 || *pageSize < 1) {
    return std::nullopt;
  }
  return Plan{.enabled = parts[1] == "1",
              .maxDays = bounded(*maxDays),
              .historyDays = bounded(*historyDays),
              .pageSize = bounded(*pageSize)};
}

Plan plan(Cache& cache, const std::string& token, const std::string& zoneTag, double now,
          const std::stop_token& stop) {
  if (std::optional<Plan> kept = stored(cache, zoneTag, now)) return *kept;
  const GraphQLReply reply = graphql(token, probeQuery(zoneTag), stop);
  const Json* settings = reply.zone ? JsonAccess::dict(*reply.zone, "settings") : nullptr;
  const Json* groups = settings ? JsonAccess::dict(*settings, "httpRequests1dGroups") : nullptr;
  const std::optional<int64_t> maxDays = groups ? days(*groups, "maxDuration") : std::nullopt;
  const std::optional<int64_t> historyDays = groups ? days(*groups, "notOlderThan") : std::nullopt;
  if (!maxDays || !historyDays) return Plan{};
  const auto enabled = groups->find("enabled");
  const std::optional<double> pageSize = JsonAccess::number(*groups, "maxPageSize");
  const std::optional<int64_t> rows = pageSize ? Numbers::toInt64(*pageSize) : std::nullopt;
  const Plan found{.enabled = enabled == groups->end() || !enabled->is_boolean() || enabled->get<bool>(),
                   .maxDays = bounded(*maxDays),
                   .historyDays = bounded(*historyDays),
                   .pageSize = bounded(rows.value_or(10'000))};
  cache.setKV(key(zoneTag), encode(found, now));
  return found;
}

}  // namespace morvi::cloudflare
