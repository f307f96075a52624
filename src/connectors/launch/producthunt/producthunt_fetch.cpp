#include <map>
#include <optional>
#include <set>
#include <string>

#include "connectors/launch/launch_source.h"
#include "connectors/launch/producthunt/producthunt_api.h"
#include "connectors/launch/producthunt/producthunt_connector.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::producthunt {

// The post field behind each metric; none for a metric the connector does not have.
const char* postField(const std::string& metric) {
  static const std::map<std::string, const char*> fields{
      {"votes", "votesCount"}, {"comments", "commentsCount"}, {"rating", "reviewsRating"}};
  const auto found = fields.find(metric);
  return found == fields.end() ? nullptr : found->second;
}

// Why a metric of the catalogue has no figure: Product Hunt's published schema has no field for it,
// and a query naming a field the schema lacks is refused whole.
std::optional<std::string> unavailable(const std::string& metric) {
  static const std::map<std::string, const char*> reasons{
      {"reviews", "Product Hunt's API does not give the number of reviews."},
      {"daily_rank", "Product Hunt's API does not give the daily rank."},
      {"weekly_rank", "Product Hunt's API does not give the weekly rank."}};
  const auto found = reasons.find(metric);
  return found == reasons.end() ? std::nullopt : std::optional<std::string>(found->second);
}

}  // namespace morvi::producthunt

namespace morvi {

std::map<std::string, QueryResult> ProductHuntConnector::fetch(const ProjectRecord& project,
                                                               const std::vector<Query>& queries,
                                                               const FetchContext& ctx) const {
  const std::string& token = Launch::requiredToken(ctx, producthunt::kName);
  std::vector<const Query*> taken;
  std::set<std::string> fields;
  std::map<std::string, QueryResult> results;
  for (const Query& query : queries) {
    if (query.kind != QueryKind::total) continue;
    if (const auto reason = producthunt::unavailable(query.metric)) {
      results[query.key()] = QueryResult::failed(*reason, metric(query.metric)->unit, ctx.now);
      continue;
    }
    const char* field = producthunt::postField(query.metric);
    if (field == nullptr) continue;
    taken.push_back(&query);
    fields.insert(field);
  }
  if (!taken.empty()) {
    std::string selection;
    for (const std::string& field : fields) selection += (selection.empty() ? "" : " ") + field;
    const Json data = producthunt::gql(token, "query($id: ID!) { post(id: $id) { " + selection + " } }",
                                       Json{{"id", project.externalId}}, ctx.stop);
    const Json* post = JsonAccess::dict(data, "post");
    if (post == nullptr)
      throw MorviError(MorviError::Kind::provider, "Product Hunt no longer has this post.");
    for (const Query* query : taken) {
      const MetricUnit unit = metric(query->metric)->unit;
      QueryResult result = QueryResult::empty(unit, ctx.now);
      if (const auto value = JsonAccess::number(*post, producthunt::postField(query->metric))) {
        result.status = "ok";
        result.value = value;
      }
      results[query->key()] = std::move(result);
    }
  }
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
