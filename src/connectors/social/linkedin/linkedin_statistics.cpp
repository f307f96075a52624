#include <cmath>

#include "connectors/shared/json_get.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "connectors/social/social_cache.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::linkedin {

// The address of a page's statistics report, with the URN's own characters escaped as LinkedIn's
// documented requests write it.
std::string reportAddress(const std::string& kind, const std::string& id, int64_t startMillis) {
  std::string path = "/organizationPageStatistics?q=organization&organization=";
  if (kind == "followers")
    path = "/organizationalEntityFollowerStatistics?q=organizationalEntity&organizationalEntity=";
  if (kind == "shares")
    path = "/organizationalEntityShareStatistics?q=organizationalEntity&organizationalEntity=";
  return std::string(kRest) + path + "urn%3Ali%3Aorganization%3A" + id +
         "&timeIntervals=(timeRange:(start:" + std::to_string(startMillis) + "),timeGranularityType:DAY)";
}

// The member as an object; an empty object when it is missing or of another type.
const Json& member(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  const Json* found = JsonAccess::dict(object, key);
  return found ? *found : empty;
}

double count(const Json& object, std::string_view key) {
  return JsonAccess::number(object, key).value_or(0);
}

// The element's figures by metric id.
std::map<std::string, double> elementValues(const std::string& kind, const Json& element) {
  if (kind == "followers") {
    const Json& gains = member(element, "followerGains");
    return {{"follower_gains", count(gains, "organicFollowerGain") + count(gains, "paidFollowerGain")}};
  }
  if (kind == "shares") {
    const Json& totals = member(element, "totalShareStatistics");
    return {{"impressions", count(totals, "impressionCount")},
            {"clicks", count(totals, "clickCount")},
            {"reactions", count(totals, "likeCount")},
            {"comments", count(totals, "commentCount")},
            {"shares", count(totals, "shareCount")}};
  }
  const Json& views = member(member(member(element, "totalPageStatistics"), "views"), "allPageViews");
  return {{"page_views", count(views, "pageViews")}};
}

// The stored "days" when it is a map of maps of numbers.
std::optional<Report> storedDays(const Json* days) {
  if (days == nullptr) return std::nullopt;
  Report report;
  for (const auto& [metric, byDay] : days->items()) {
    if (!byDay.is_object()) return std::nullopt;
    for (const auto& [day, value] : byDay.items()) {
      const std::optional<double> number = JsonAccess::number(byDay, day);
      if (!value.is_number() || !number) return std::nullopt;
      report[metric][day] = *number;
    }
  }
  return report;
}

void requireOrganisationId(const ProjectRecord& project) {
  if (!isOrganisationId(project.externalId)) {
    throw MorviError(MorviError::Kind::invalid,
                     "This LinkedIn page has an id LinkedIn does not use. Connect this source again.");
  }
}

const std::map<std::string, std::string>& reports() {
  static const std::map<std::string, std::string> kinds{
      {"followers", "followers"},   {"follower_gains", "followers"},
      {"page_views", "pages"},      {"impressions", "shares"},
      {"clicks", "shares"},         {"reactions", "shares"},
      {"comments", "shares"},       {"shares", "shares"},
      {"engagement_rate", "shares"}};
  return kinds;
}

Report report(const FetchContext& ctx, const std::string& token, const ProjectRecord& project,
              const std::string& kind, double from) {
  const std::string key = "linkedin:" + kind + ":" + project.id;
  if (const std::optional<Json> entry = Social::cached(ctx, key, kKeepFor)) {
    const std::optional<double> storedFrom = JsonAccess::number(*entry, "from");
    if (storedFrom && from >= *storedFrom) {
      if (auto days = storedDays(JsonAccess::dict(*entry, "days"))) return *days;
    }
  }
  requireOrganisationId(project);
  const std::optional<int64_t> startSeconds = Numbers::toInt64(from);
  const Json reply =
      getJsonObject({.service = kName,
                     .url = reportAddress(kind, project.externalId, startSeconds.value_or(0) * 1000),
                     .headers = headers(token, ctx.now),
                     .stop = ctx.stop});
  Days::Formatter days(Days::utc());
  Report result;
  for (const Json& element : JsonAccess::array(reply, "elements")) {
    const Json* range = JsonAccess::dict(element, "timeRange");
    const std::optional<double> start = range ? JsonAccess::number(*range, "start") : std::nullopt;
    const std::string day = start ? days.string(*start / 1000) : std::string();
    if (day.empty()) continue;
    for (const auto& [metric, value] : elementValues(kind, element)) {
      // Gains are net and may fall below zero; every other figure counts something.
      if (value < 0 && metric != "follower_gains")
        throw MorviError(MorviError::Kind::provider, kImpossibleFigures);
      double& total = result[metric][day];
      if (!std::isfinite(total + value)) throw MorviError(MorviError::Kind::provider, kFiguresTooLarge);
      total += value;
    }
  }
  Json stored = Json::object();
  for (const auto& [metric, byDay] : result) stored[metric] = byDay;
  Social::remember(ctx, key, {{"from", from}, {"days", std::move(stored)}});
  return result;
}

std::optional<double> followerCount(const FetchContext& ctx, const std::string& token,
                                    const ProjectRecord& project) {
  const std::string key = "linkedin:size:" + project.id;
  if (const std::optional<Json> entry = Social::cached(ctx, key, kKeepFor)) {
    if (auto value = JsonAccess::number(*entry, "value")) return value;
  }
  requireOrganisationId(project);
  const Json reply = getJsonObject({.service = kName,
                                    .url = std::string(kRest) + "/networkSizes/" + kUrnPrefix +
                                           project.externalId + "?edgeType=COMPANY_FOLLOWED_BY_MEMBER",
                                    .headers = headers(token, ctx.now),
                                    .stop = ctx.stop});
  const std::optional<double> size = JsonAccess::number(reply, "firstDegreeSize");
  if (size) Social::remember(ctx, key, {{"value", *size}});
  return size;
}

}  // namespace morvi::linkedin
