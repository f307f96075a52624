#include "core/engine/connector.h"

#include <gtest/gtest.h>

#include "core/model/morvi_error.h"
#include "support/stub_connector.h"

namespace morvi {
namespace {

// A connector that keeps every default, with two metrics sharing one id.
test::StubConnector plainConnector() {
  ProviderInfo info;
  info.id = "ga4";
  info.name = "Plain";
  MetricDef first;
  first.id = "visitors";
  first.name = "Visitors";
  MetricDef second = first;
  second.name = "Visitors again";
  second.unit = MetricUnit::currency;
  MetricDef other;
  other.id = "sessions";
  other.name = "Sessions";
  info.metrics = {other, first, second};
  return test::StubConnector(info);
}

TEST(ConnectorTest, DefaultConnectRefusesAnyFields) {
  const test::StubConnector connector = plainConnector();
  for (const StringMap& fields : {StringMap{}, StringMap{{"key", "sk_live_1"}, {"site", "a.com"}}}) {
    try {
      connector.connect(fields);
      FAIL() << "connect returned";
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
      EXPECT_EQ(error.message(), "This source does not take a key.");
      EXPECT_FALSE(error.retryAfter().has_value());
    }
  }
}

TEST(ConnectorTest, DefaultDashboardAddressIsNone) {
  const test::StubConnector connector = plainConnector();
  EXPECT_FALSE(connector.dashboardURL(ProjectRecord{}, SourceRecord{}).has_value());
}

TEST(ConnectorTest, MetricLookupTakesTheFirstExactMatch) {
  const test::StubConnector connector = plainConnector();
  const MetricDef* found = connector.metric("visitors");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Visitors");
  EXPECT_EQ(found, &connector.info().metrics[1]);
  EXPECT_EQ(connector.metric("sessions"), &connector.info().metrics[0]);
  EXPECT_EQ(connector.metric("Visitors"), nullptr);
  EXPECT_EQ(connector.metric("visitor"), nullptr);
  EXPECT_EQ(connector.metric(""), nullptr);
}

}  // namespace
}  // namespace morvi
