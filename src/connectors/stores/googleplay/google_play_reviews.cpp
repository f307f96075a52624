#include "connectors/shared/cut_note.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/pager.h"
#include "connectors/stores/googleplay/google_play_api.h"
#include "core/engine/series_math.h"
#include "core/support/json_access.h"

namespace morvi::googleplay {

constexpr const char* kNoPermission =
    "This service account cannot read reviews. Google ties that to the Reply to reviews permission in Play "
    "Console.";

bool isReviewQuery(const Query& query) {
  return (query.metric == "new_reviews" &&
          (query.kind == QueryKind::total || query.kind == QueryKind::series)) ||
         (query.metric == "review_rating" && query.kind == QueryKind::total);
}

constexpr const char* kImpossibleRating =
    "Google Play sent a star rating outside 1 to 5, so the average rating cannot be shown.";

struct ReviewDays {
  DayMap counts;      // reviews
  DayMap rated;       // reviews with a star rating
  DayMap ratings;     // the sum of their stars
  DayMap impossible;  // reviews whose rating is no number of stars from 1 to 5
  // How far back the listing read: Google lists the most recently created or changed review first.
  ListingReach reach{.service = kName, .items = "reviews", .figure = "count"};
};

// The reviewer's own comment of a review: the first comment that holds one.
const Json* userComment(const Json& review) {
  for (const Json& comment : JsonAccess::array(review, "comments")) {
    if (const Json* user = JsonAccess::dict(comment, "userComment")) return user;
  }
  return nullptr;
}

// When a comment was last changed.
std::optional<double> changedAt(const Json& comment) {
  const Json* modified = JsonAccess::dict(comment, "lastModified");
  return modified ? JsonAccess::number(*modified, "seconds") : std::nullopt;
}

// Where a review stands in Google's order: at its last change, the reviewer's or the developer's
// reply, which may be later than the reviewer's comment it is counted by.
std::optional<double> lastChange(const Json& review) {
  std::optional<double> last;
  for (const Json& comment : JsonAccess::array(review, "comments")) {
    for (const char* author : {"userComment", "developerComment"}) {
      const Json* said = JsonAccess::dict(comment, author);
      const auto at = said ? changedAt(*said) : std::nullopt;
      if (at && (!last || *at > *last)) last = at;
    }
  }
  return last;
}

// One review into the days of its reviewer's last comment.
void takeReview(const Json& review, const TimeZone& zone, ReviewDays& days) {
  if (const auto at = lastChange(review)) days.reach.reached(*at);
  const Json* comment = userComment(review);
  const auto seconds = comment ? changedAt(*comment) : std::nullopt;
  if (!seconds) return;
  const std::string day = Days::string(*seconds, zone);
  days.counts[day] += 1;
  const auto stars = JsonAccess::number(*comment, "starRating");
  if (!stars) return;
  if (!(*stars >= 1 && *stars <= 5)) {
    days.impossible[day] += 1;
    return;
  }
  days.rated[day] += 1;
  days.ratings[day] += *stars;
}

ReviewDays readReviews(const Fetch& fetch) {
  ReviewDays days;
  const std::string address = std::string(kPublisher) + "/androidpublisher/v3/applications/" +
                              HTTP::encode(fetch.package) + "/reviews";
  days.reach.stop = readListing(
      {.by = PageBy::cursor,
       .url = address,
       .query = {{"maxResults", "100"}},
       .param = "token",
       .maxPages = kMaxPages},
      [&](const std::string& url, const QueryItems& query) {
        return call(fetch.account, "GET", url, query, std::nullopt, fetch.ctx.stop).object();
      },
      [&](const Json& reply) {
        for (const Json& review : JsonAccess::array(reply, "reviews")) {
          ++days.reach.read;
          takeReview(review, fetch.zone, days);
        }
        const Json* pagination = JsonAccess::dict(reply, "tokenPagination");
        return pagination ? PageStep::to(JsonAccess::string(*pagination, "nextPageToken")) : PageStep::end();
      });
  return days;
}

// Leaves out of the answer what a cut listing did not read whole, and gives the note that says so;
// a figure of a period the listing cut keeps the note it has always had.
std::optional<std::string> confineToRead(QueryResult& result, const Query& query, const ListingReach& reach,
                                         const Fetch& fetch) {
  if (!reach.cut()) return std::nullopt;
  switch (confineToDays(result, query, wholeDaysOf(reach, fetch.zone), fetch.ctx.now, fetch.zone)) {
    case Confined::nothing:
      return std::nullopt;
    case Confined::previous:
      return CutNote::noComparison(reach.stop, reach.service, reach.read, reach.items);
    case Confined::current:
      break;
  }
  if (dropUncounted(result, reach))
    return CutNote::period(reach.stop, reach.service, 0, reach.items, reach.figure);
  return query.kind == QueryKind::series
             ? CutNote::chart(reach.stop, reach.service, reach.read, reach.items, reach.figure)
             : CutNote::firstOnly(reach.read, reach.items);
}

void reviewStage(const std::vector<Query>& queries, const Fetch& fetch) {
  std::vector<Query> wanted;
  std::copy_if(queries.begin(), queries.end(), std::back_inserter(wanted), isReviewQuery);
  if (wanted.empty()) return;
  ReviewDays days;
  try {
    days = readReviews(fetch);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth && error.kind() != MorviError::Kind::provider) throw;
    // Only a refusal is the missing permission; any other failure (an outage) says what it is.
    const std::string message = error.kind() == MorviError::Kind::auth ? kNoPermission : error.message();
    for (const Query& query : wanted) {
      fetch.results[query.key()] = QueryResult::failed(message, MetricUnit::count, fetch.ctx.now);
    }
    return;
  }
  for (const Query& query : wanted) {
    const DayWindow window = Days::windows(query.range, fetch.ctx.now, fetch.zone);
    const std::string note =
        window.days == 1 ? "Reviews with text only." : "Reviews with text from the last 7 days only.";
    QueryResult result;
    if (query.metric == "review_rating") {
      const double count = SeriesMath::sum(days.rated, window.start, window.days, fetch.zone);
      const double stars = SeriesMath::sum(days.ratings, window.start, window.days, fetch.zone);
      const double average = count > 0 ? stars / count : 0;
      if (SeriesMath::sum(days.impossible, window.start, window.days, fetch.zone) > 0 ||
          !(count == 0 || (average >= 1 && average <= 5))) {
        fetch.results[query.key()] = QueryResult::failed(kImpossibleRating, MetricUnit::count, fetch.ctx.now);
        continue;
      }
      result.status = count > 0 ? "ok" : "empty";
      if (count > 0) result.value = average;
      result.unit = MetricUnit::count;
      result.asOf = fetch.ctx.now;
    } else {
      result = SeriesMath::answer(query, days.counts, MetricUnit::count, fetch.ctx.now, fetch.zone,
                                  std::nullopt, std::nullopt);
      if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
      if (window.days > 1) result.previous.reset();
    }
    result.note = CutNote::joined(note, confineToRead(result, query, days.reach, fetch));
    fetch.results[query.key()] = std::move(result);
  }
}

}  // namespace morvi::googleplay
