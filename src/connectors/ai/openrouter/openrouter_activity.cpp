#include "connectors/ai/openrouter/openrouter_activity.h"

#include <optional>
#include <set>

#include "connectors/ai/openrouter/openrouter_api.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/day_book_answers.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/provider_failure.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::openrouter {

constexpr size_t kDayKeyLength = 10;
constexpr const char* kNeedsManagement = "This needs an OpenRouter management key.";

MetricUnit unitOf(const ProviderInfo& info, const Query& query) {
  const MetricDef* metric = info.metric(query.metric);
  return metric != nullptr ? metric->unit : MetricUnit::count;
}

std::optional<std::string> currencyOf(MetricUnit unit) {
  if (unit == MetricUnit::currency) return "USD";
  return std::nullopt;
}

void refuseAll(const ProviderInfo& info, const std::vector<Query>& queries,
               std::map<std::string, QueryResult>& into) {
  for (const Query& query : queries)
    into[query.key()] = QueryResult::failed(kNeedsManagement, unitOf(info, query));
}

bool listsByModel(const Query& query) {
  return query.dimension == "models" &&
         (query.metric == "cost" || query.metric == "tokens" || query.metric == "messages");
}

QueryResult byModel(const Query& query, const DayBook& book, double last, MetricUnit unit, double now) {
  const int days = query.days();
  QueryResult result;
  result.rows = book.top("models", query.metric, utcDayAfter(last, -(days - 1)), days);
  result.status = result.rows->empty() ? "empty" : "ok";
  result.unit = unit;
  result.currency = currencyOf(unit);
  result.asOf = now;
  result.dataDate = utcDayKey(last);
  return result;
}

std::string bookKey(const std::string& sourceId) {
  return "openrouter:" + sourceId + ":activity";
}

void record(DayBook& book, const std::vector<std::reference_wrapper<const Json>>& rows, double today) {
  std::set<std::string> reported;
  for (int n = 1; n <= kReportedDays; ++n) {
    const std::string day = utcDayKey(utcDayAfter(today, -n));
    book.days.insert_or_assign(day, DayBook::Entry{});
    reported.insert(day);
  }
  for (const Json& row : rows) {
    const auto date = JsonAccess::checkedString(row, "date");
    if (!date) continue;
    const std::string day = date->substr(0, kDayKeyLength);
    // Only the days just emptied take rows: adding to an older day's kept figures would count
    // that day again at every fetch.
    if (!reported.contains(day)) continue;
    const std::string model = JsonAccess::checkedString(row, "model").value_or("unknown");
    const auto read = [&row](std::string_view field) {
      return JsonAccess::checkedNumber(row, field).value_or(0);
    };
    const double prompt = read("prompt_tokens");
    const double completion = read("completion_tokens");

    DayBook::Entry& entry = book.days[day];
    entry.add("cost", read("usage"), "models", model);
    entry.add("tokens", prompt + completion, "models", model);
    entry.add("messages", read("requests"), "models", model);
    entry.add("tokens_in", prompt);
    entry.add("tokens_out", completion);
  }
}

void answerActivity(const ProviderInfo& info, const std::vector<Query>& queries, const std::string& key,
                    bool management, const FetchContext& ctx, std::map<std::string, QueryResult>& into) {
  if (!management) {
    refuseAll(info, queries, into);
    return;
  }
  const HTTPResponse reply =
      HTTP::send({.url = std::string(kAPI) + "/activity", .headers = bearerAuth(key), .stop = ctx.stop});
  if (reply.status == 403) {
    refuseAll(info, queries, into);
    return;
  }
  if (reply.status != 200) throw statusFailure("OpenRouter", reply);
  const Json body = reply.object();

  const double day = today(ctx.now);
  const double last = utcDayAfter(day, -1);
  const std::string bookName = bookKey(ctx.source.id);
  DayBook book = DayBook::load(*ctx.cache, bookName);
  record(book, JsonAccess::checkedArray(body, "data"), day);
  book.save(*ctx.cache, bookName);

  for (const Query& query : queries) {
    const MetricUnit unit = unitOf(info, query);
    if (query.kind == QueryKind::list) {
      if (listsByModel(query)) into[query.key()] = byModel(query, book, last, unit, ctx.now);
    } else {
      into[query.key()] = lagged(query, book, last, unit, currencyOf(unit), ctx.now, std::nullopt,
                                 KeptDays{.service = "OpenRouter", .keeps = kReportedDays});
    }
  }
}

}  // namespace morvi::openrouter
