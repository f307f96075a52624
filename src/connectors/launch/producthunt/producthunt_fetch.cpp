#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "connectors/launch/producthunt/producthunt_api.h"
#include "connectors/launch/producthunt/producthunt_connector.h"
#include "connectors/shared/required_secret.h"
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

// One fetch of one post: the metrics Product Hunt has no field for fail at once, and the rest come
// from one query that selects each needed field once.
class ProductHuntFetch {
 public:
  ProductHuntFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project), ctx_(ctx), token_(std::move(token)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<const Query*> taken;
    std::set<std::string> fields;
    for (const Query& query : queries) {
      if (query.kind != QueryKind::total) continue;
      if (const auto reason = unavailable(query.metric)) {
        results_[query.key()] = QueryResult::failed(*reason, unitOf(query), ctx_.now);
        continue;
      }
      const char* field = postField(query.metric);
      if (field == nullptr) continue;
      taken.push_back(&query);
      fields.insert(field);
    }
    if (!taken.empty()) answer(taken, fields);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  static MetricUnit unitOf(const Query& query) { return ProductHuntConnector().metric(query.metric)->unit; }

  void answer(const std::vector<const Query*>& taken, const std::set<std::string>& fields) {
    std::string selection;
    for (const std::string& field : fields) selection += (selection.empty() ? "" : " ") + field;
    const Json data = gql(token_, "query($id: ID!) { post(id: $id) { " + selection + " } }",
                          Json{{"id", project_.externalId}}, ctx_.stop);
    const Json* post = JsonAccess::dict(data, "post");
    if (post == nullptr)
      throw MorviError(MorviError::Kind::provider, "Product Hunt no longer has this post.");
    for (const Query* query : taken) {
      QueryResult result = QueryResult::empty(unitOf(*query), ctx_.now);
      if (const auto value = JsonAccess::number(*post, postField(query->metric))) {
        result.status = "ok";
        result.value = value;
      }
      results_[query->key()] = std::move(result);
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::producthunt

namespace morvi {

std::map<std::string, QueryResult> ProductHuntConnector::fetch(const ProjectRecord& project,
                                                               const std::vector<Query>& queries,
                                                               const FetchContext& ctx) const {
  return producthunt::ProductHuntFetch(project, ctx, serviceSecret(ctx, "token", producthunt::kName))
      .run(queries);
}

}  // namespace morvi
