#include <gtest/gtest.h>

#include <set>
#include <string>

#include "connectors/connectors.h"

namespace morvi::catalogue_test {

// Every id in the list once; the repeated ones otherwise.
template <typename Item, typename Id>
std::set<std::string> repeatedIds(const std::vector<Item>& items, Id id) {
  std::set<std::string> seen;
  std::set<std::string> repeated;
  for (const Item& item : items) {
    if (!seen.insert(id(item)).second) repeated.insert(id(item));
  }
  return repeated;
}

// What the interface and the engine rely on in every shipped description: the ids they look
// things up by are unique, a dimension breaks down metrics the provider has, the realtime flag
// agrees with the metrics, every kind is one a query can ask, and no text the interface shows is
// blank.
TEST(CatalogueTest, EveryShippedDescriptionHoldsTogether) {
  const auto registry = Connectors::registry();
  for (Provider provider : allProviders()) {
    const Connector* connector = registry->get(provider);
    ASSERT_NE(connector, nullptr) << providerId(provider);
    const ProviderInfo& info = connector->info();
    SCOPED_TRACE(info.id);

    EXPECT_FALSE(info.name.empty());
    EXPECT_FALSE(info.blurb.empty());
    EXPECT_FALSE(info.help.empty());
    EXPECT_FALSE(info.metrics.empty());
    EXPECT_EQ(info.realtime, info.anyMetricIsRealtime());

    EXPECT_EQ(repeatedIds(info.metrics, [](const MetricDef& m) { return m.id; }), std::set<std::string>{});
    EXPECT_EQ(repeatedIds(info.dimensions, [](const DimensionDef& d) { return d.id; }),
              std::set<std::string>{});
    EXPECT_EQ(repeatedIds(info.fields, [](const ConnectField& f) { return f.id; }), std::set<std::string>{});

    for (const MetricDef& metric : info.metrics) {
      EXPECT_FALSE(metric.name.empty()) << metric.id;
      EXPECT_FALSE(metric.kinds.empty()) << metric.id;
      for (const std::string& kind : metric.kinds)
        EXPECT_TRUE(queryKindFromName(kind)) << metric.id << " " << kind;
    }
    for (const DimensionDef& dimension : info.dimensions) {
      EXPECT_FALSE(dimension.name.empty()) << dimension.id;
      EXPECT_FALSE(dimension.metrics.empty()) << dimension.id;
      for (const std::string& metric : dimension.metrics) {
        EXPECT_NE(info.metric(metric), nullptr) << dimension.id << " names " << metric;
      }
    }
    for (const ConnectField& field : info.fields) EXPECT_FALSE(field.label.empty()) << field.id;
  }
}

}  // namespace morvi::catalogue_test
