#pragma once

// The figures social services give only as they stand now (followers), kept as one point a day,
// and the figures of posts over a range.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/listing_reach.h"
#include "core/engine/connector.h"

namespace morvi {

// One post, video or article as a social connector read it.
struct SocialPost {
  double at = 0;  // publication time, seconds since 1970
  std::string label;
  std::map<std::string, double> values;  // by the connector's metric id; unreported ones absent

  bool operator==(const SocialPost&) const = default;
};

namespace Social {

// One line of at most 70 user-perceived characters from a caption or title: line breaks become
// blanks, the ends are trimmed, a longer text is cut to 69 characters and "…". Empty: the fallback.
std::string label(const std::optional<std::string>& text, const std::string& fallback);

// A publication time stamp: an internet date and time with or without fractional seconds, or with
// an offset written without a colon ("+0000").
std::optional<double> isoDate(const std::optional<std::string>& text);

// The answer to a query about an account figure from its current value. Today's value is kept as
// the day's point in the cache, and the trend and previous value come from the kept points.
QueryResult state(const Query& query, double value, const ProjectRecord& project, const FetchContext& ctx,
                  const std::optional<std::string>& dataDate);

// The answer to a query about post figures: a top list of the range's posts, or the totals by
// publication day. `reach` says how the posts were listed (newest first) and where a cut listing
// stopped: a total compares only with a period before that it read whole, and a chart starts at
// the first day read whole. Its `items` names the posts in notes ("posts", "videos").
QueryResult posts(const Query& query, const std::vector<SocialPost>& posts, const ListingReach& reach,
                  const FetchContext& ctx);

}  // namespace Social
}  // namespace morvi
