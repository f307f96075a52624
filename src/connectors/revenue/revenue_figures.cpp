#include "connectors/revenue/revenue_figures.h"

#include "connectors/shared/currency_choice.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/numbers.h"

namespace morvi {

bool isTrue(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && *found == true;
}

std::string upperCurrency(const std::optional<std::string>& code) {
  return code ? upperCode(*code) : "USD";
}

QueryResult currentFigure(const Query& query, double value, const ProjectRecord& project,
                          const FetchContext& ctx, MetricUnit unit,
                          const std::optional<std::string>& currency, const std::optional<std::string>& note,
                          const std::optional<std::string>& cut) {
  if (query.kind != QueryKind::total && query.kind != QueryKind::series) {
    return QueryResult::failed(kUnofferedShape, MetricUnit::count, ctx.now);
  }
  return stateAnswer(query, Numbers::finite(value).value_or(0), project, ctx, unit, currency, note, cut);
}

}  // namespace morvi
