#include <functional>

#include "connectors/ai/anthropic/anthropic_api.h"
#include "connectors/ai/anthropic/anthropic_connector.h"
#include "connectors/ai/bucket_pages.h"
#include "connectors/ai/usage_cost_answers.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::anthropic {

constexpr int kMaxPages = 8;
constexpr const char* kCost = "cost";
constexpr const char* kUsagePath = "/v1/organizations/usage_report/messages";
constexpr const char* kCostPath = "/v1/organizations/cost_report";
constexpr size_t kDayKeyLength = 10;  // "yyyy-MM-dd"

bool isWorkspace(const std::string& externalId) {
  return externalId != kWholeOrganisation;
}

// Reads a report's daily buckets and builds one entry per bucket day; a later bucket of the same
// day replaces the earlier one. A bucket whose "starting_at" does not begin with a calendar day is
// skipped, so no stray key can take the place of a real day in the stored book.
std::map<std::string, DayBook::Entry> loadDays(const char* path, const std::string& key,
                                               const QueryItems& query, const FetchContext& ctx,
                                               const std::function<void(const Json&, DayBook::Entry&)>& add) {
  const auto buckets =
      bucketPages(kName, std::string(kBase) + path, headers(key), query, kMaxPages, ctx.stop);
  std::map<std::string, DayBook::Entry> days;
  for (const Json& bucket : buckets) {
    const auto startingAt = JsonAccess::checkedString(bucket, "starting_at");
    if (!startingAt) continue;
    const std::string day = startingAt->substr(0, kDayKeyLength);
    if (!Days::date(day, Days::utc())) continue;
    DayBook::Entry entry;
    for (const Json& row : JsonAccess::checkedArray(bucket, "results")) add(row, entry);
    days.insert_or_assign(day, std::move(entry));
  }
  return days;
}

double figure(const Json& object, const char* name) {
  return JsonAccess::checkedNumber(object, name).value_or(0);
}

void addUsage(const Json& row, DayBook::Entry& entry) {
  const std::string model = JsonAccess::checkedString(row, "model").value_or("unknown");
  const double input = figure(row, "uncached_input_tokens");
  const double output = figure(row, "output_tokens");
  double cache = figure(row, "cache_read_input_tokens");
  if (const Json* creation = JsonAccess::checkedDict(row, "cache_creation")) {
    cache += figure(*creation, "ephemeral_1h_input_tokens") + figure(*creation, "ephemeral_5m_input_tokens");
  }
  entry.add("tokens", input + output + cache, "models", model);
  entry.add("tokens_in", input);
  entry.add("tokens_out", output);
  entry.add("tokens_cache", cache);
}

void addCost(const Json& row, DayBook::Entry& entry, const std::string& externalId) {
  if (isWorkspace(externalId) && JsonAccess::checkedString(row, "workspace_id") != externalId) return;
  // The report counts in cents.
  const double dollars = figure(row, "amount") / 100;
  auto label = JsonAccess::checkedString(row, "model");
  if (!label) label = JsonAccess::checkedString(row, "description");
  entry.add(kCost, dollars, "models", label.value_or("Other"));
}

}  // namespace morvi::anthropic

namespace morvi {

std::map<std::string, QueryResult> AnthropicConnector::fetch(const ProjectRecord& project,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", anthropic::kName);
  const BookNeeds needs = bookNeeds(*this, queries, {anthropic::kCost}, ctx.now);
  const std::string& externalId = project.externalId;

  const UsageBooks books = usageBooks(
      "anthropic", ctx, project, needs,
      [&](double start, double end) {
        QueryItems query = anthropic::span(start, end);
        query.emplace_back("group_by[]", "model");
        if (anthropic::isWorkspace(externalId)) query.emplace_back("workspace_ids[]", externalId);
        return anthropic::loadDays(anthropic::kUsagePath, key, query, ctx, anthropic::addUsage);
      },
      [&](double start, double end) {
        QueryItems query = anthropic::span(start, end);
        query.emplace_back("group_by[]", "description");
        if (anthropic::isWorkspace(externalId)) query.emplace_back("group_by[]", "workspace_id");
        return anthropic::loadDays(
            anthropic::kCostPath, key, query, ctx,
            [&](const Json& row, DayBook::Entry& entry) { anthropic::addCost(row, entry, externalId); });
      });

  std::map<std::string, QueryResult> results;
  answerUsage(*this, needs.known, books.usage ? &*books.usage : nullptr, books.cost ? &*books.cost : nullptr,
              {anthropic::kCost}, {{"models", {"tokens", anthropic::kCost}}}, "USD", ctx.now, results);
  failUnanswered(queries, results);
  return results;
}

}  // namespace morvi
