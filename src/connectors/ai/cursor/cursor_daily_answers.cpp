#include "connectors/ai/cursor/cursor_daily_answers.h"

#include <algorithm>

#include "connectors/shared/day_book_answers.h"
#include "core/support/days.h"

namespace morvi::cursor {

// Members active on at least one day from `from` on, over `days` days.
double activeMembers(const DayBook& book, double from, int days) {
  const auto totals = book.totals("members", "active_users", from, days);
  return static_cast<double>(
      std::ranges::count_if(totals, [](const auto& member) { return member.second > 0; }));
}

// A sum of daily active counts would count a member once per day; the team wants people.
QueryResult activeUsers(const Query& query, const DayBook& book, double now) {
  QueryResult result = flow(query, book, std::nullopt, MetricUnit::count, std::nullopt, now, std::nullopt);
  const DayWindow window = Days::windows(query.range, now, Days::utc());
  result.value = activeMembers(book, window.start, window.days);
  if (result.previous) result.previous = activeMembers(book, window.prevStart, window.days);
  return result;
}

QueryResult messagesByMember(const Query& query, const DayBook& book, double now) {
  const DayWindow window = Days::windows(query.range, now, Days::utc());
  QueryResult result;
  result.rows = book.top("members", "messages", window.start, window.days);
  result.status = result.rows->empty() ? "empty" : "ok";
  result.unit = MetricUnit::count;
  result.asOf = now;
  return result;
}

void answerDaily(const std::vector<Query>& queries, const DayBook& book, double now,
                 std::map<std::string, QueryResult>& into) {
  for (const Query& query : queries) {
    if (query.kind == QueryKind::total || query.kind == QueryKind::series) {
      into[query.key()] = query.metric == "active_users" ? activeUsers(query, book, now)
                                                         : flow(query, book, std::nullopt, MetricUnit::count,
                                                                std::nullopt, now, std::nullopt);
    } else if (query.kind == QueryKind::list && query.metric == "messages" && query.dimension == "members") {
      into[query.key()] = messagesByMember(query, book, now);
    }
  }
}

}  // namespace morvi::cursor
