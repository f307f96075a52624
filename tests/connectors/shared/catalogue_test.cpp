#include "connectors/shared/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvi::catalogue_reading_test {

// The least a catalogue holds: everything else takes its default.
constexpr std::string_view kLeast = R"({
  "id": "demo", "name": "Demo", "listing": 3, "connect": "googleChannel", "blurb": "Visits",
  "metrics": [{"id": "visits", "name": "Visits", "kinds": ["total", "series"]}],
  "limits": {"minIntervalMinutes": 15},
  "help": "Paste a key."
})";

TEST(CatalogueReadingTest, WhatAnEntryLeavesOutTakesItsDefault) {
  const ProviderInfo info = readCatalogue(kLeast);
  EXPECT_EQ(info.id, "demo");
  EXPECT_EQ(info.listing, 3);
  EXPECT_EQ(info.connect, ConnectKind::googleChannel);
  EXPECT_TRUE(info.signInScopes.empty());
  EXPECT_FALSE(info.listsHosts);
  ASSERT_EQ(info.metrics.size(), 1u);
  EXPECT_EQ(info.metrics[0].unit, MetricUnit::count);
  EXPECT_FALSE(info.metrics[0].sensitive);
  EXPECT_FALSE(info.metrics[0].lowerIsBetter);
  EXPECT_TRUE(info.dimensions.empty());
  EXPECT_TRUE(info.fields.empty());
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 15, .dailyQuota = std::nullopt, .daily = false}));
  EXPECT_FALSE(info.realtime);
}

TEST(CatalogueReadingTest, RealtimeFollowsTheMetricsKinds) {
  const std::string series = R"("series"])";
  std::string text(kLeast);
  text.replace(text.find(series), series.size(), R"("series", "realtime"])");
  EXPECT_TRUE(readCatalogue(text).realtime);
}

// A misspelt key would otherwise fall back to its default without a word: a secret field shown in
// the clear, a sensitive figure left unmasked.
TEST(CatalogueReadingTest, RefusesWhatItDoesNotKnow) {
  struct Case {
    std::string from;
    std::string to;
  };
  const std::vector<Case> cases = {
      {R"("help")", R"("hepl")"},
      {R"("kinds")", R"("sensitve": true, "kinds")"},
      {R"("minIntervalMinutes")", R"("dialy": true, "minIntervalMinutes")"},
      {R"("googleChannel")", R"("oauth")"},
      {R"("kinds")", R"("unit": "dollars", "kinds")"},
      {R"("listing": 3)", R"("listing": "3")"},
      {R"("help": "Paste a key.")",
       R"("help": "Paste a key.", "fields": [{"id": "key", "label": "Key", "secert": true}])"},
      {R"("id": "visits", )", ""},
      {"}", ""},
  };
  for (const Case& c : cases) {
    std::string text(kLeast);
    text.replace(text.find(c.from), c.from.size(), c.to);
    EXPECT_THROW(readCatalogue(text), DecodeError) << text;
  }
}

// The engine's answer check caps a share at 100 % and lets a ratio pass it: a percent metric that
// did not say which would be judged by a guess.
TEST(CatalogueReadingTest, APercentMetricSaysWhetherItIsAShareOrARatio) {
  const std::string visits = R"({"id": "visits", "name": "Visits", "kinds": ["total", "series"]})";
  const auto withMetric = [&](const std::string& metric) {
    std::string text(kLeast);
    return text.replace(text.find(visits), visits.size(), metric);
  };
  const ProviderInfo share = readCatalogue(withMetric(
      R"({"id": "bounce_rate", "name": "Bounce rate", "unit": "percent", "percent": "share", "kinds": ["total"]})"));
  EXPECT_EQ(share.metrics[0].percent, PercentKind::share);
  const ProviderInfo ratio = readCatalogue(withMetric(
      R"({"id": "ctr", "name": "Click rate", "unit": "percent", "percent": "ratio", "kinds": ["total"]})"));
  EXPECT_EQ(ratio.metrics[0].percent, PercentKind::ratio);
  const ProviderInfo net = readCatalogue(withMetric(
      R"({"id": "net_volume", "name": "Net volume", "unit": "currency", "net": true, "kinds": ["total"]})"));
  EXPECT_TRUE(net.metrics[0].net);
  EXPECT_EQ(net.metrics[0].percent, std::nullopt);
  EXPECT_TRUE(
      readCatalogue(
          withMetric(R"({"id": "bandwidth", "name": "Bandwidth", "bytes": true, "kinds": ["total"]})"))
          .metrics[0]
          .bytes);
  EXPECT_FALSE(readCatalogue(kLeast).metrics[0].net);

  for (const char* refused : {
           R"({"id": "ctr", "name": "Click rate", "unit": "percent", "kinds": ["total"]})",
           R"({"id": "ctr", "name": "Click rate", "unit": "percent", "percent": "part", "kinds": ["total"]})",
           R"({"id": "visits", "name": "Visits", "percent": "share", "kinds": ["total"]})",
           R"({"id": "spend", "name": "Spend", "unit": "currency", "bytes": true, "kinds": ["total"]})",
       }) {
    EXPECT_THROW(readCatalogue(withMetric(refused)), DecodeError) << refused;
  }
}

}  // namespace morvi::catalogue_reading_test
