#include "connectors/email/brevo/brevo_ledger.h"

#include <algorithm>
#include <string>
#include <utility>

#include "connectors/email/brevo/brevo_api.h"
#include "connectors/email/email_history.h"
#include "core/support/json_access.h"

namespace morvi {
namespace brevo {

constexpr int kWindowDays = 30;
constexpr int kUnsettledDays = 3;  // Brevo still revises the last days' figures
constexpr int kLedgerDays = 200;

// The stored ledger: the settled days it covers from `from` to `to`.
struct Kept {
  EmailKit::DayTable days;
  std::string from;
  std::string to;
};

std::map<std::string, double> rowFigures(const Json& row) {
  auto field = [&](const char* name) { return JsonAccess::number(row, name).value_or(0); };
  // A count too large for a double (or a sum of two) would make the ledger unstorable: it counts 0.
  std::map<std::string, double> figures{
      {"sent", field("requests")},
      {"delivered", field("delivered")},
      {"opens", field("uniqueOpens")},
      {"clicks", field("uniqueClicks")},
      {"hard_bounces", field("hardBounces")},
      {"soft_bounces", field("softBounces")},
      {"bounces", field("hardBounces") + field("softBounces")},
      {"blocked", field("blocked")},
      {"spam_reports", field("spamReports")},
      {"unsubscribes", field("unsubscribed")},
  };
  for (auto& [metric, value] : figures) value = EmailKit::storable(value);
  return figures;
}

std::optional<Kept> loadKept(Cache& cache, const std::string& key) {
  const auto stored = EmailKit::loadJSON(cache, key);
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto days = stored->find("days");
  const auto from = stored->find("from");
  const auto to = stored->find("to");
  if (days == stored->end() || from == stored->end() || to == stored->end() || !days->is_object() ||
      !from->is_string() || !to->is_string()) {
    return std::nullopt;
  }
  Kept kept{.from = from->get<std::string>(), .to = to->get<std::string>()};
  for (const auto& [day, figures] : days->items()) {
    if (!figures.is_object()) return std::nullopt;
    for (const auto& [metric, value] : figures.items()) {
      if (!value.is_number()) return std::nullopt;
      kept.days[day][metric] = value.get<double>();
    }
  }
  return kept;
}

void saveKept(Cache& cache, const std::string& key, const Kept& kept) {
  Json days = Json::object();
  for (const auto& [day, figures] : kept.days) days[day] = figures;
  EmailKit::saveJSON(cache, key, {{"days", days}, {"from", kept.from}, {"to", kept.to}});
}

EmailKit::DayTable report(const std::string& key, double from, double to, std::stop_token stop) {
  EmailKit::DayTable days;
  for (double start = from; start <= to;) {
    const double end = std::min(EmailKit::addDays(kWindowDays - 1, start), to);
    const Json reply = get(brevo::kReportPath, key,
                           {{"startDate", EmailKit::dayKey(start)},
                            {"endDate", EmailKit::dayKey(end)},
                            {"limit", std::to_string(kWindowDays)},
                            {"sort", "asc"}},
                           stop);
    for (const Json& row : JsonAccess::array(reply, "reports")) {
      const auto date = JsonAccess::string(row, "date");
      if (date) days.insert_or_assign(date->substr(0, 10), rowFigures(row));
    }
    const double next = EmailKit::addDays(kWindowDays, start);
    if (!(next > start)) break;
    start = next;
  }
  return days;
}

EmailKit::DayTable days(const std::string& key, const ProjectRecord& project, double earliest,
                        const FetchContext& ctx) {
  const std::string ledgerKey = "brevo:tx:" + project.id;
  const double today = Days::startOfDay(ctx.now, Days::currentZone());
  const std::string settledKey = EmailKit::dayKey(EmailKit::addDays(-kUnsettledDays, today));
  const std::string earliestKey = EmailKit::dayKey(earliest);

  double fetchStart = earliest;
  EmailKit::DayTable merged;
  std::string from = earliestKey;
  std::string to;
  const auto kept = loadKept(*ctx.cache, ledgerKey);
  const auto keptTo = kept ? Days::date(kept->to, Days::currentZone()) : std::nullopt;
  if (kept && !kept->from.empty() && kept->from <= earliestKey && keptTo) {
    const double dayAfter = EmailKit::addDays(1, *keptTo);
    merged = kept->days;
    to = kept->to;
    if (dayAfter >= earliest) {
      fetchStart = dayAfter;
      from = kept->from;
    }
    // Otherwise the days between the ledger's end and `earliest` are not read: the ledger now starts
    // at the first day read, so those days are never taken for days without mail.
  }

  for (auto& [day, figures] : report(key, fetchStart, today, ctx.stop))
    merged.insert_or_assign(day, std::move(figures));

  const std::string cutoffKey = EmailKit::dayKey(EmailKit::addDays(-kLedgerDays, today));
  Kept next{.from = std::max(cutoffKey, from), .to = std::max(settledKey, to)};
  for (const auto& [day, figures] : merged) {
    if (day >= next.from && day <= settledKey) next.days.emplace(day, figures);
  }
  saveKept(*ctx.cache, ledgerKey, next);
  return merged;
}

}  // namespace brevo

}  // namespace morvi
