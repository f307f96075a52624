#include <string>
#include <utility>
#include <vector>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/beehiiv/beehiiv_connector.h"
#include "connectors/email/beehiiv/beehiiv_ledger.h"
#include "connectors/email/email_answers.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi {
namespace beehiiv {

constexpr int kPostPages = 3;
constexpr const char* kSubscriptionsNote =
    "Older subscriptions are still being read, a few pages each refresh.";

EmailKit::EmailMailing mailing(const Json& post, double published) {
  auto title = JsonAccess::string(post, "title");
  if (!title) title = JsonAccess::string(post, "subject_line");
  const Json* stats = JsonAccess::dict(post, "stats");
  const Json* email = stats != nullptr ? JsonAccess::dict(*stats, "email") : nullptr;
  auto field = [&](const char* name) {
    return email != nullptr ? JsonAccess::number(*email, name).value_or(0) : 0.0;
  };
  return {.title = title.value_or("Post"),
          .ts = published,
          .n = {{"sent", field("recipients")},
                {"delivered", field("delivered")},
                {"opens", field("unique_opens")},
                {"clicks", field("unique_clicks")},
                {"unsubscribes", field("unsubscribes")}}};
}

std::optional<double> activeSubscribers(const std::vector<Json>& publications, const std::string& id) {
  for (const Json& publication : publications) {
    if (JsonAccess::string(publication, "id") != id) continue;
    const Json* stats = JsonAccess::dict(publication, "stats");
    return stats != nullptr ? JsonAccess::number(*stats, "active_subscriptions") : std::nullopt;
  }
  return std::nullopt;
}

Posts posts(const std::string& publication, const std::string& key, double earliest, double now,
            std::stop_token stop) {
  Posts read;
  SeenIds seen;
  for (int page = 1;; ++page) {
    const Json reply = get("/publications/" + HTTP::encode(publication) + "/posts", key,
                           {{"expand[]", "stats"},
                            {"status", "confirmed"},
                            {"order_by", "publish_date"},
                            {"direction", "desc"},
                            {"limit", "100"},
                            {"page", std::to_string(page)}},
                           stop);
    const auto data = JsonAccess::array(reply, "data");
    if (data.empty()) return read;
    const auto fresh = seen.freshOf(data);
    // A page of posts already read is Beehiiv repeating itself: what follows cannot be trusted.
    if (fresh.empty()) {
      read.reach.stop = ListingStop::repeated;
      return read;
    }
    for (const Json& post : fresh) {
      const auto published = epochSeconds(post, "publish_date");
      if (!published) continue;
      read.reach.reached(*published);
      if (*published > now || *published < earliest) continue;
      read.items.push_back(mailing(post, *published));
      ++read.reach.read;
    }
    // Newest first, as asked: once the listing stands before `earliest`, all that follows is older.
    // An older post sent early counts nowhere and does not end the reading.
    if (read.reach.standsBefore(earliest)) return read;
    const auto pages = JsonAccess::number(reply, "total_pages");
    if (!pages || !(page < *pages)) return read;
    if (page == kPostPages) {
      read.reach.stop = ListingStop::cap;
      return read;
    }
  }
}

// One fetch of one publication: its subscriber count, its new subscriptions by day and its posts,
// each read only when some query asks for it.
class BeehiivFetch {
 public:
  BeehiivFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : project_(project), ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const std::vector<Query> accepted = EmailKit::accepted(BeehiivConnector().info(), queries);
    std::vector<Query> subscriberQueries, newQueries, postQueries;
    for (const Query& query : accepted) {
      if (query.metric == "subscribers") {
        subscriberQueries.push_back(query);
      } else if (query.metric == "new_subscribers") {
        newQueries.push_back(query);
      } else {
        postQueries.push_back(query);
      }
    }
    if (!subscriberQueries.empty()) answerSubscribers(subscriberQueries);
    if (!newQueries.empty()) answerNewSubscribers(newQueries);
    if (!postQueries.empty())
      answerPosts(postQueries, earliestStart(accepted, ctx_.now, Days::currentZone()));
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerSubscribers(const std::vector<Query>& queries) {
    const auto count = activeSubscribers(publications(key_, ctx_.stop).items, project_.externalId);
    for (const Query& query : queries) {
      results_.insert_or_assign(
          query.key(),
          count ? EmailKit::stateTotal(query, *count, std::nullopt, project_, ctx_)
                : QueryResult::failed("Beehiiv did not return a subscriber count for this publication.",
                                      MetricUnit::count, ctx_.now));
    }
  }

  void answerNewSubscribers(const std::vector<Query>& queries) {
    const TimeZone zone = Days::currentZone();
    const NewSubscriptions read =
        newSubscriptions(project_.externalId, key_, project_, earliestStart(queries, ctx_.now, zone), ctx_);
    const WholeDay counted = [&read](const std::string& day) { return day >= read.countedFrom; };
    for (const Query& query : queries) {
      QueryResult result = EmailKit::flowAnswer(query, read.byDay, ctx_.now);
      if (confineToDays(result, query, counted, ctx_.now, zone) != Confined::nothing)
        result.note = kSubscriptionsNote;
      results_.insert_or_assign(query.key(), std::move(result));
    }
  }

  void answerPosts(const std::vector<Query>& queries, double earliest) {
    const TimeZone zone = Days::currentZone();
    const Posts read = posts(project_.externalId, key_, earliest, ctx_.now, ctx_.stop);
    const EmailKit::DayTable table = EmailKit::mailingDays(read.items);
    for (const Query& query : queries) {
      QueryResult result = query.kind == QueryKind::list ? EmailKit::topMailings(query, read.items, ctx_.now)
                                                         : EmailKit::deliveryAnswer(query, table, ctx_.now);
      result.note = confineToReach(result, query, read.reach, ctx_.now, zone);
      results_.insert_or_assign(query.key(), std::move(result));
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string key_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace beehiiv

std::map<std::string, QueryResult> BeehiivConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", beehiiv::kName);
  return beehiiv::BeehiivFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
