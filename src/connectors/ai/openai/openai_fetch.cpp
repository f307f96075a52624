#include <cmath>
#include <functional>

#include "connectors/ai/bucket_pages.h"
#include "connectors/ai/openai/openai_api.h"
#include "connectors/ai/openai/openai_connector.h"
#include "connectors/ai/usage_cost_answers.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::openai {

constexpr int kMaxPages = 8;
constexpr const char* kCost = "cost";

// Upper-case currency code → the sum of absolute amounts seen in this fetch.
using CurrencyTally = std::map<std::string, double>;

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct Report {
  const char* path;
  const char* pageSize;
  const char* groupBy;
};

constexpr Report kUsageReport{"/v1/organization/usage/completions", "31", "model"};
constexpr Report kCostReport{"/v1/organization/costs", "180", "line_item"};

// Reads a report's daily buckets and builds one entry per bucket day; a later bucket of the same
// day replaces the earlier one.
std::map<std::string, DayBook::Entry> loadDays(const Report& report, const std::string& key,
                                               const std::string& externalId, const FetchContext& ctx,
                                               double start, double end,
                                               const std::function<void(const Json&, DayBook::Entry&)>& add) {
  const auto buckets =
      bucketPages(kName, std::string(kBase) + report.path, headers(key),
                  span(start, end, report.pageSize, externalId, report.groupBy), kMaxPages, ctx.stop);
  std::map<std::string, DayBook::Entry> days;
  for (const Json& bucket : buckets) {
    const auto startTime = JsonAccess::checkedNumber(bucket, "start_time");
    if (!startTime) continue;
    const std::string day = utcDayKey(*startTime);
    if (day.empty()) continue;
    DayBook::Entry entry;
    for (const Json& result : JsonAccess::checkedArray(bucket, "results")) add(result, entry);
    days.insert_or_assign(day, std::move(entry));
  }
  return days;
}

void addUsage(const Json& result, DayBook::Entry& entry) {
  const std::string model = JsonAccess::checkedString(result, "model").value_or("unknown");
  const double input = JsonAccess::checkedNumber(result, "input_tokens").value_or(0);
  const double cached = JsonAccess::checkedNumber(result, "input_cached_tokens").value_or(0);
  const double output = JsonAccess::checkedNumber(result, "output_tokens").value_or(0);
  const double requests = JsonAccess::checkedNumber(result, "num_model_requests").value_or(0);
  entry.add("tokens", input + output, "models", model);
  entry.add("messages", requests, "models", model);
  const double uncached = input - cached;
  entry.add("tokens_in", uncached >= 0 ? uncached : 0);
  entry.add("tokens_cache", cached);
  entry.add("tokens_out", output);
}

void addCost(const Json& result, DayBook::Entry& entry, CurrencyTally& tally) {
  const Json* amount = JsonAccess::checkedDict(result, "amount");
  if (amount == nullptr) return;
  const double value = JsonAccess::checkedNumber(*amount, "value").value_or(0);
  tally[upper(JsonAccess::checkedString(*amount, "currency").value_or("usd"))] += std::fabs(value);
  entry.add(kCost, value, "line_items", JsonAccess::checkedString(result, "line_item").value_or("Other"));
}

// The code with the largest tally; a later code wins only with a strictly larger sum.
std::string leadingCurrency(const CurrencyTally& tally) {
  std::string chosen = "USD";
  double largest = 0;
  bool first = true;
  for (const auto& [code, sum] : tally) {
    if (first || sum > largest) {
      chosen = code;
      largest = sum;
      first = false;
    }
  }
  return chosen;
}

}  // namespace morvi::openai

namespace morvi {

std::map<std::string, QueryResult> OpenAIConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", openai::kName);
  const BookNeeds needs = bookNeeds(*this, queries, {openai::kCost}, ctx.now);

  openai::CurrencyTally tally;
  const UsageBooks books = usageBooks(
      "openai", ctx, project, needs,
      [&](double start, double end) {
        return openai::loadDays(openai::kUsageReport, key, project.externalId, ctx, start, end,
                                openai::addUsage);
      },
      [&](double start, double end) {
        return openai::loadDays(
            openai::kCostReport, key, project.externalId, ctx, start, end,
            [&](const Json& result, DayBook::Entry& entry) { openai::addCost(result, entry, tally); });
      });

  std::map<std::string, QueryResult> results;
  answerUsage(*this, needs.known, books.usage ? &*books.usage : nullptr, books.cost ? &*books.cost : nullptr,
              {openai::kCost}, {{"models", {"tokens", "messages"}}, {"line_items", {openai::kCost}}},
              openai::leadingCurrency(tally), ctx.now, results);
  failUnanswered(queries, results);
  return results;
}

}  // namespace morvi
