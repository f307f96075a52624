#include "connectors/social/instagram/instagram_api.h"

#include "connectors/social/instagram/instagram_graph_call.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::instagram {

constexpr int kBlockDays = 30;
constexpr const char* kMediaFields = "id,media_type,permalink,timestamp,like_count,comments_count";

std::string wholeSeconds(double instant) {
  return std::to_string(Numbers::toInt64(instant).value_or(0));
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::vector<Json> mediaPage(const std::string& token, const std::string& fields,
                            const std::stop_token& stop) {
  const Json reply =
      graphCall(kName, {.url = std::string(kBase) + kVersion + "/me/media",
                        .query = {{"fields", fields}, {"limit", "50"}, {"access_token", token}},
                        .stop = stop})
          .object();
  std::vector<Json> items;
  for (const Json& item : JsonAccess::array(reply, "data")) items.push_back(item);
  return items;
}

std::string kindLabel(const Json& item) {
  const std::optional<std::string> type = JsonAccess::string(item, "media_type");
  if (type == "IMAGE") return "Photo";
  if (type == "VIDEO") return "Video";
  if (type == "CAROUSEL_ALBUM") return "Carousel";
  return "Post";
}

std::optional<SocialPost> post(const Json& item) {
  const std::optional<double> at = Social::isoDate(JsonAccess::string(item, "timestamp"));
  if (!at) return std::nullopt;
  const std::string fallback = kindLabel(item) + " of " + Days::string(*at, Days::currentZone());
  return SocialPost{.at = *at,
                    .label = Social::label(JsonAccess::string(item, "caption"), fallback),
                    .values = {{"likes", JsonAccess::number(item, "like_count").value_or(0)},
                               {"comments", JsonAccess::number(item, "comments_count").value_or(0)}}};
}

std::map<std::string, double> totals(const std::string& token, const std::vector<std::string>& metrics,
                                     double start, double end, const std::stop_token& stop) {
  const TimeZone tz = Days::currentZone();
  std::map<std::string, double> sums;
  for (double cursor = start; cursor < end;) {
    const double blockEnd = std::min(end, Days::add(kBlockDays, cursor, tz));
    // A calendar that cannot step would ask for the same block for ever.
    if (!(blockEnd > cursor)) break;
    const Json reply =
        graphCall(kName, {.url = std::string(kBase) + kVersion + "/me/insights",
                          .query = {{"metric", joined(metrics)},
                                    {"period", "day"},
                                    {"metric_type", "total_value"},
                                    {"since", wholeSeconds(cursor)},
                                    {"until", std::to_string(Numbers::toInt64(blockEnd).value_or(0) - 1)},
                                    {"access_token", token}},
                          .stop = stop})
            .object();
    for (const Json& element : JsonAccess::array(reply, "data")) {
      const std::optional<std::string> name = JsonAccess::string(element, "name");
      if (!name) continue;
      const Json* total = JsonAccess::dict(element, "total_value");
      sums[*name] += total ? JsonAccess::number(*total, "value").value_or(0) : 0;
    }
    cursor = blockEnd;
  }
  return sums;
}

std::vector<SocialPost> media(const std::string& token, const std::stop_token& stop) {
  std::vector<Json> items;
  try {
    items = mediaPage(token, std::string(kMediaFields) + ",caption", stop);
  } catch (const MorviError& error) {
    // Some accounts' media refuse the caption field; the posts are still worth listing without it.
    if (error.kind() != MorviError::Kind::provider) throw;
    items = mediaPage(token, kMediaFields, stop);
  }
  std::vector<SocialPost> posts;
  for (const Json& item : items) {
    if (auto found = post(item)) posts.push_back(std::move(*found));
  }
  return posts;
}

const std::map<std::string, std::string>& stateFields() {
  static const std::map<std::string, std::string> fields{
      {"followers", "followers_count"}, {"following", "follows_count"}, {"posts", "media_count"}};
  return fields;
}

const std::map<std::string, std::string>& insights() {
  static const std::map<std::string, std::string> names{{"reach", "reach"},
                                                        {"views", "views"},
                                                        {"accounts_engaged", "accounts_engaged"},
                                                        {"interactions", "total_interactions"},
                                                        {"likes", "likes"},
                                                        {"comments", "comments"},
                                                        {"shares", "shares"},
                                                        {"saves", "saves"},
                                                        {"profile_taps", "profile_links_taps"}};
  return names;
}

const std::set<std::string>& unique() {
  static const std::set<std::string> metrics{"reach", "accounts_engaged"};
  return metrics;
}

Json profile(const std::string& token, const std::stop_token& stop) {
  Json reply =
      graphCall(kName, {.url = std::string(kBase) + kVersion + "/me",
                        .query = {{"fields",
                                   "user_id,username,name,account_type,profile_picture_url,followers_count,"
                                   "follows_count,media_count"},
                                  {"access_token", token}},
                        .stop = stop})
          .object();
  const auto data = JsonAccess::array(reply, "data");
  if (!data.empty()) return data.front().get();
  return reply;
}

}  // namespace morvi::instagram
