#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "connectors/connectors.h"
#include "core/engine/answer_check.h"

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
  EXPECT_EQ(checked.error, infoOf(c.provider).name + " sent a figure for " + infoOf(c.provider).metric(c.metric)->name +
                               " that cannot be right.");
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
        // Beyond what a small business reaches, and overflowed sums.
        FigureCase{"cloudflare", "requests", 2e12, false}, FigureCase{"stripe", "gross_volume", 5e15, false},
        FigureCase{"anthropic", "tokens", kHuge, false}, FigureCase{"plausible", "visitors", kInfinity, false},
        FigureCase{"supabase", "disk_used", 1e20, false},
        // Shares above 100 % or below 0.
        FigureCase{"uptimerobot", "uptime", kHuge, false}, FigureCase{"sentry", "crash_free_sessions", 100.5, false},
        FigureCase{"ga4", "engagement_rate", 1000, false}, FigureCase{"fathom", "bounce_rate", -1, false},
        // Figures that net one thing against another can fall below zero.
        FigureCase{"stripe", "net_volume", -120.5, true}, FigureCase{"convertkit", "net_subscribers", -3, true},
        FigureCase{"appstore", "units", -2, true}, FigureCase{"appstore", "proceeds", -0.7, true},
        FigureCase{"ga4", "revenue", -15, true}, FigureCase{"openrouter", "balance", -0.25, true},
        FigureCase{"linkedin", "follower_gains", -4, true}, FigureCase{"openai", "cost", -2, true},
        // Sizes in bytes pass a terabyte; shares reach 100 %.
        FigureCase{"cloudflare", "bandwidth", 5e12, true}, FigureCase{"supabase", "disk_used", 2e12, true},
        FigureCase{"betterstack", "uptime", 100, true}, FigureCase{"stripe", "mrr", 999'999'999'999, true}));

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
