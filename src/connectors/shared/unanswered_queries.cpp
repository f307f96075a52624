#include "connectors/shared/unanswered_queries.h"

#include <optional>

namespace morvi {
namespace {

void fill(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into,
          std::optional<double> asOf) {
  for (const auto& query : queries) {
    const std::string key = query.key();
    if (into.contains(key)) continue;
    into.emplace(key, asOf ? QueryResult::failed(kUnofferedShape, MetricUnit::count, *asOf)
                           : QueryResult::failed(kUnofferedShape, MetricUnit::count));
  }
}

}  // namespace

void failUnanswered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into) {
  fill(queries, into, std::nullopt);
}

void failUnanswered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into,
                    double asOf) {
  fill(queries, into, asOf);
}

}  // namespace morvi
