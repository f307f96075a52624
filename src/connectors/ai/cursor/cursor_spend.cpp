#include "connectors/ai/cursor/cursor_spend.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "connectors/ai/cursor/cursor_api.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/top_rows.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::cursor {

constexpr size_t kMaxRows = 12;

// The amount field of a spend metric, in US cents.
std::string_view amountField(std::string_view metric) {
  return metric == "on_demand_spend" ? "spendCents" : "overallSpendCents";
}

// Pages the last reply announces, truncated toward zero; a missing count means this was the only
// page. Counts beyond the page cap all mean "more than the cap".
int64_t announcedPages(const Json& page) {
  const auto pages = JsonAccess::checkedNumber(page, "totalPages");
  if (!pages) return 1;
  return Numbers::toInt64(std::min(*pages, static_cast<double>(kMaxMemberPages + 1))).value_or(1);
}

std::string memberLabel(const Json& member) {
  if (auto email = JsonAccess::checkedString(member, "email")) return *email;
  if (auto name = JsonAccess::checkedString(member, "name")) return *name;
  return "Unknown";
}

QueryResult spendResult(const MemberSpend& spend, double now) {
  QueryResult result;
  result.status = "ok";
  result.unit = MetricUnit::currency;
  result.currency = "USD";
  result.note = CutNote::joined(
      std::string(kSpendNote),
      CutNote::when(spend.cut, CutNote::firstOnly(static_cast<int64_t>(spend.members.size()), "members")));
  result.asOf = now;
  return result;
}

QueryResult total(const Query& query, const MemberSpend& spend, double now) {
  const std::vector<Json>& members = spend.members;
  const std::string_view field = amountField(query.metric);
  double cents = 0;
  for (const Json& member : members) cents += JsonAccess::checkedNumber(member, field).value_or(0);
  // Members' amounts can add up past what a double holds; such a sum is no figure.
  const auto dollars = Numbers::finite(cents / 100);
  if (!dollars) return QueryResult::failed("The provider sent an unexpected reply.", MetricUnit::currency);
  QueryResult result = spendResult(spend, now);
  result.value = *dollars;
  return result;
}

QueryResult byMember(const MemberSpend& spend, double now) {
  std::vector<Row> rows;
  for (const Json& member : spend.members) {
    const auto cents = JsonAccess::checkedNumber(member, amountField("cycle_spend"));
    if (!cents || *cents <= 0) continue;
    rows.push_back({.label = memberLabel(member), .value = *cents / 100});
  }
  // Equal amounts keep the order in which the service listed the members.
  rows = topRows(std::move(rows), {.cap = kMaxRows, .ties = RowTies::asListed});
  QueryResult result = spendResult(spend, now);
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  return result;
}

bool spendAnswers(const Query& query) {
  const bool spend = query.metric == "cycle_spend" || query.metric == "on_demand_spend";
  if (!spend) return false;
  if (query.kind == QueryKind::total) return true;
  return query.kind == QueryKind::list && query.metric == "cycle_spend" && query.dimension == "members";
}

MemberSpend members(std::string_view key, const std::stop_token& stop) {
  std::vector<Json> all;
  int64_t read = 0;
  const bool cut = readPages(
      {.by = PageBy::number, .param = "page", .maxPages = kMaxMemberPages},
      [&](const std::string&, const QueryItems& query) {
        // The service takes the page number in the request body, as a number.
        return request("/teams/spend", key, Json{{"page", std::stoll(query.back().second)}}, stop);
      },
      [&](const Json& reply) {
        for (const Json& member : JsonAccess::checkedArray(reply, "teamMemberSpend")) all.push_back(member);
        return ++read < announcedPages(reply) ? PageStep::another() : PageStep::end();
      });
  return {.members = std::move(all), .cut = cut};
}

void answerSpend(const std::vector<Query>& queries, const MemberSpend& spend, double now,
                 std::map<std::string, QueryResult>& into) {
  for (const Query& query : queries) {
    if (!spendAnswers(query)) continue;
    into[query.key()] = query.kind == QueryKind::list ? byMember(spend, now) : total(query, spend, now);
  }
}

}  // namespace morvi::cursor
