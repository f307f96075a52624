#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "connectors/connectors.h"
#include "core/engine/answer_check.h"
#include "core/model/possible_figures.h"

namespace morvi {
namespace {

// Every connector's answers pass the engine's check; these hold each provider's catalogue, so the
// check judges a figure by the unit and metric the connector really answers in.
const ProviderInfo& infoOf(std::string_view provider) {
  return Connectors::registry()->get(*providerFromId(provider))->info();
}

QueryResult answerOf(std::string_view provider, std::string_view metric, double figure) {
  QueryResult result;
  result.status = "ok";
  result.value = figure;
  result.unit = infoOf(provider).metric(metric)->unit;
  result.asOf = 1'700'000'000;
  return result;
}

struct FigureCase {
  std::string provider;
  std::string metric;
  double figure;
  bool shown;
};

class AnswerFigures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(AnswerFigures, AnImpossibleFigureFailsItsQueryAndAPossibleOneShows) {
  const FigureCase& c = GetParam();
  const QueryResult answer = answerOf(c.provider, c.metric, c.figure);
  const QueryResult checked = AnswerCheck::checked(answer, infoOf(c.provider), c.metric);
  if (c.shown) {
    EXPECT_EQ(checked, answer);
    return;
  }
  EXPECT_EQ(checked.status, "error");
  EXPECT_EQ(checked.value, std::nullopt);
  EXPECT_EQ(checked.error, infoOf(c.provider).name + " sent a figure for " +
                               infoOf(c.provider).metric(c.metric)->name + " that cannot be right.");
  EXPECT_EQ(checked.unit, answer.unit);
  EXPECT_EQ(checked.asOf, answer.asOf);
}

constexpr double kHuge = 1e308;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Engine, AnswerFigures,
    ::testing::Values(
        // Counts, tokens and money below zero.
        FigureCase{"beehiiv", "subscribers", -1, false}, FigureCase{"stripe", "mrr", -7.5, false},
        FigureCase{"github", "stars", -3, false}, FigureCase{"openai", "tokens_in", -10, false},
        FigureCase{"paddle", "refunds", -20, false}, FigureCase{"betterstack", "response_time", -0.2, false},
        FigureCase{"npm", "downloads", -1, false},
        // Beyond what a real account reaches, and overflowed sums.
        FigureCase{"cloudflare", "requests", 2e12, false}, FigureCase{"stripe", "gross_volume", 5e15, false},
        FigureCase{"anthropic", "tokens", kHuge, false},
        FigureCase{"plausible", "visitors", kInfinity, false},
        FigureCase{"supabase", "disk_used", 1e20, false}, FigureCase{"openai", "tokens", 2e15, false},
        // Shares above 100 % or below 0.
        FigureCase{"uptimerobot", "uptime", kHuge, false},
        FigureCase{"sentry", "crash_free_sessions", 100.5, false},
        FigureCase{"ga4", "engagement_rate", 1000, false}, FigureCase{"fathom", "bounce_rate", -1, false},
        FigureCase{"beehiiv", "open_rate", 100.5, false},
        // Ratios of two counts pass 100 %, yet never fall below 0 nor pass a trillion.
        FigureCase{"googleads", "ctr", 140, true}, FigureCase{"metaads", "ctr", 133.3, true},
        FigureCase{"brevo", "open_rate", 166.7, true}, FigureCase{"linkedin", "engagement_rate", 125, true},
        FigureCase{"gsc", "ctr", -1, false}, FigureCase{"resend", "click_rate", 2e12, false},
        // Figures that net one thing against another can fall below zero.
        FigureCase{"stripe", "net_volume", -120.5, true},
        FigureCase{"convertkit", "net_subscribers", -3, true}, FigureCase{"appstore", "units", -2, true},
        FigureCase{"appstore", "proceeds", -0.7, true}, FigureCase{"appstore", "downloads", -1, true},
        FigureCase{"ga4", "revenue", -15, true}, FigureCase{"openrouter", "balance", -0.25, true},
        FigureCase{"linkedin", "follower_gains", -4, true}, FigureCase{"openai", "cost", -2, true},
        // Sizes in bytes pass a terabyte; tokens and money pass a trillion; shares reach 100 %.
        FigureCase{"cloudflare", "bandwidth", 5e12, true}, FigureCase{"supabase", "disk_used", 2e12, true},
        FigureCase{"openai", "tokens", 90 * 12e9, true}, FigureCase{"stripe", "gross_volume", 5e12, true},
        FigureCase{"betterstack", "uptime", 100, true}, FigureCase{"stripe", "mrr", 999'999'999'999, true}));

// The range each metric of every catalogue may take, by name. A metric added to a catalogue fails
// here until its range is named, so none takes a range by accident.
TEST(AnswerFigures, EveryCatalogueMetricTakesItsNamedRange) {
  const std::map<std::string, FigureRange> ranges = {
      {"count", {0, 1e12}},    {"net count", {-1e12, 1e12}}, {"bytes", {0, 1e18}},
      {"duration", {0, 1e12}}, {"position", {0, 1e12}},      {"tokens", {0, 1e15}},
      {"money", {0, 1e15}},    {"net money", {-1e15, 1e15}}, {"share", {0, 100}},
      {"ratio", {0, 1e12}},
  };
  struct ProviderRanges {
    std::string provider;
    std::vector<std::string> metrics;  // "<metric> <range>", in catalogue order
  };
  const std::vector<ProviderRanges> named = {
      {"claude",
       {"tokens tokens", "cost net money", "tokens_in tokens", "tokens_out tokens", "tokens_cache tokens",
        "messages count"}},
      {"codex",
       {"tokens tokens", "cost net money", "tokens_in tokens", "tokens_out tokens", "tokens_cache tokens",
        "messages count"}},
      {"openrouter",
       {"balance net money", "credits_used money", "credits_total money", "cost net money", "tokens tokens",
        "tokens_in tokens", "tokens_out tokens", "messages count"}},
      {"anthropic",
       {"tokens tokens", "cost net money", "tokens_in tokens", "tokens_out tokens", "tokens_cache tokens"}},
      {"openai",
       {"tokens tokens", "cost net money", "tokens_in tokens", "tokens_out tokens", "tokens_cache tokens",
        "messages count"}},
      {"cursor",
       {"messages count", "agent_requests count", "chat_requests count", "tabs_accepted count",
        "lines_accepted count", "active_users count", "cycle_spend money", "on_demand_spend money"}},
      {"ga4",
       {"users count", "new_users count", "sessions count", "views count", "events count",
        "conversions count", "engagement_rate share", "revenue net money"}},
      {"firebase",
       {"users count", "new_users count", "sessions count", "views count", "events count",
        "conversions count", "engagement_rate share", "revenue net money"}},
      {"vercel", {"visitors count", "pageviews count", "events count"}},
      {"plausible",
       {"visitors count", "pageviews count", "visits count", "bounce_rate share", "visit_duration duration"}},
      {"clarity",
       {"sessions count", "users count", "pages_per_session count", "scroll_depth share",
        "active_time duration", "rage_clicks share", "dead_clicks share", "quickbacks share",
        "script_errors share"}},
      {"posthog", {"visitors count", "pageviews count", "visits count", "events count"}},
      {"umami",
       {"visitors count", "pageviews count", "visits count", "bounce_rate share", "visit_duration duration"}},
      {"fathom", {"visitors count", "pageviews count", "bounce_rate share", "visit_duration duration"}},
      {"simpleanalytics", {"visitors count", "pageviews count"}},
      {"mixpanel", {"events count", "visitors count"}},
      {"amplitude",
       {"visitors count", "new_users count", "events count", "visit_duration duration",
        "sessions_per_user count"}},
      {"cloudflare",
       {"requests count", "pageviews count", "visitors count", "bandwidth bytes", "threats count",
        "cache_ratio share"}},
      {"gsc", {"clicks count", "impressions count", "ctr ratio", "position position"}},
      {"bing", {"clicks count", "impressions count", "ctr ratio"}},
      {"stripe",
       {"gross_volume money", "net_volume net money", "new_customers count", "active_subscriptions count",
        "mrr money"}},
      {"dodo",
       {"gross_volume money", "orders count", "new_customers count", "active_subscriptions count",
        "mrr money"}},
      {"polar",
       {"gross_volume money", "net_volume net money", "orders count", "new_customers count",
        "active_subscriptions count", "mrr money"}},
      {"lemonsqueezy",
       {"gross_volume money", "orders count", "refunds money", "new_customers count",
        "active_subscriptions count", "mrr money"}},
      {"paddle",
       {"gross_volume money", "net_volume net money", "orders count", "refunds money", "new_customers count",
        "active_subscriptions count", "mrr money"}},
      {"gumroad", {"gross_volume money", "orders count", "refunds money"}},
      {"revenuecat",
       {"gross_volume money", "net_volume net money", "mrr money", "active_subscriptions count",
        "active_trials count", "new_customers count", "active_users count"}},
      {"appstore", {"downloads net count", "updates count", "units net count", "proceeds net money"}},
      {"googleplay",
       {"installs count", "active_users count", "crash_rate share", "user_perceived_crash_rate share",
        "anr_rate share", "user_perceived_anr_rate share", "errors count", "new_reviews count",
        "review_rating count"}},
      {"youtube",
       {"views count", "watch_time duration", "subscribers count", "subscribers_gained count", "likes count",
        "comments count"}},
      {"x",
       {"followers count", "following count", "posts count", "impressions count", "likes count",
        "reposts count", "replies count"}},
      {"instagram",
       {"followers count", "following count", "posts count", "reach count", "views count",
        "accounts_engaged count", "interactions count", "likes count", "comments count", "shares count",
        "saves count", "profile_taps count"}},
      {"tiktok",
       {"followers count", "following count", "likes count", "videos count", "video_views count",
        "video_likes count", "video_comments count", "video_shares count"}},
      {"linkedin",
       {"followers count", "follower_gains net count", "page_views count", "impressions count",
        "clicks count", "reactions count", "comments count", "shares count", "engagement_rate ratio"}},
      {"substack", {"posts count", "reactions count", "comments count", "restacks count"}},
      {"beehiiv",
       {"subscribers count", "new_subscribers count", "sent count", "delivered count", "opens count",
        "clicks count", "unsubscribes count", "open_rate share", "click_rate share"}},
      {"convertkit",
       {"subscribers count", "new_subscribers count", "unsubscribes count", "net_subscribers net count",
        "sent count", "opens count", "clicks count", "open_rate share"}},
      {"brevo",
       {"subscribers count", "sent count", "delivered count", "opens count", "clicks count", "bounces count",
        "hard_bounces count", "soft_bounces count", "blocked count", "spam_reports count",
        "unsubscribes count", "open_rate ratio", "click_rate ratio"}},
      {"resend",
       {"sent count", "delivered count", "opens count", "clicks count", "bounces count", "complaints count",
        "unsubscribes count", "open_rate ratio", "click_rate ratio"}},
      {"github",
       {"stars count", "forks count", "watchers count", "open_issues count", "open_prs count",
        "new_stars count", "views count", "unique_visitors count", "clones count", "unique_cloners count"}},
      {"npm", {"downloads count"}},
      {"producthunt",
       {"votes count", "comments count", "reviews count", "rating count", "daily_rank position",
        "weekly_rank position"}},
      {"sentry",
       {"errors count", "transactions count", "unresolved_issues count", "crash_free_sessions share"}},
      {"betterstack",
       {"uptime share", "incidents count", "downtime duration", "monitors_down count",
        "response_time duration"}},
      {"uptimerobot",
       {"uptime share", "response_time duration", "incidents count", "downtime duration",
        "monitors_down count"}},
      {"supabase",
       {"api_requests count", "rest_requests count", "auth_requests count", "storage_requests count",
        "realtime_requests count", "services_unhealthy count", "disk_used bytes", "disk_used_percent share"}},
      {"googleads",
       {"spend money", "impressions count", "clicks count", "ctr ratio", "cpc money", "conversions count"}},
      {"metaads",
       {"spend money", "impressions count", "clicks count", "ctr ratio", "cpc money", "reach count",
        "conversions count"}},
      {"adsense",
       {"earnings money", "page_views count", "impressions count", "clicks count", "rpm money", "ctr ratio"}},
  };
  std::set<std::string> providers;
  for (const ProviderRanges& entry : named) {
    SCOPED_TRACE(entry.provider);
    providers.insert(entry.provider);
    const ProviderInfo& info = infoOf(entry.provider);
    ASSERT_EQ(info.metrics.size(), entry.metrics.size());
    for (size_t i = 0; i < entry.metrics.size(); ++i) {
      const std::string& text = entry.metrics[i];
      const size_t blank = text.find(' ');
      EXPECT_EQ(info.metrics[i].id, text.substr(0, blank));
      EXPECT_EQ(possibleRange(info.metrics[i]), ranges.at(text.substr(blank + 1))) << text;
    }
  }
  std::set<std::string> shipped;
  for (Provider provider : allProviders()) shipped.insert(std::string(providerId(provider)));
  EXPECT_EQ(providers, shipped);
}

TEST(AnswerFigures, EveryFigureOfTheAnswerCounts) {
  const ProviderInfo& plausible = infoOf("plausible");
  QueryResult series = answerOf("plausible", "pageviews", 10);
  series.previous = 4;
  series.series = std::vector<Point>{{.t = 0, .v = 6}, {.t = 86'400, .v = 4}};
  series.rows = std::vector<Row>{{.label = "/", .value = 10}};
  EXPECT_EQ(AnswerCheck::checked(series, plausible, "pageviews"), series);

  QueryResult previous = series;
  previous.previous = -4;
  QueryResult point = series;
  (*point.series)[1].v = 3e12;
  QueryResult row = series;
  (*row.rows)[0].value = -1;
  for (const QueryResult& answer : {previous, point, row}) {
    EXPECT_EQ(AnswerCheck::checked(answer, plausible, "pageviews").error,
              "Plausible sent a figure for Pageviews that cannot be right.");
  }
}

}  // namespace
}  // namespace morvi
