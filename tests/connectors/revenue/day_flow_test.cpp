#include "connectors/revenue/day_flow.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvi::day_flow_test {

TEST(RevenueDayFlow, AddsCountsAndSalesWithoutClamping) {
  DayFlow day;
  day.add("gross_volume", "USD", 5);
  day.add("gross_volume", "USD", -2);
  for (int i = 0; i < 3; ++i) day.count("orders");
  day.sold("Pro", "USD", 0);
  day.sold("Pro", "EUR", 4.5);
  EXPECT_EQ(day.money.at("gross_volume").at("USD"), 3);
  EXPECT_EQ(day.counts, (std::map<std::string, double>{{"orders", 3}}));
  EXPECT_EQ(day.products.at("Pro"), (ProductDay{.amount = {{"EUR", 4.5}, {"USD", 0}}, .n = 2}));

  // A figure that cannot be written back never enters a day.
  day.add("gross_volume", "USD", std::numeric_limits<double>::infinity());
  day.add("gross_volume", "USD", std::numeric_limits<double>::max());
  day.add("gross_volume", "USD", std::numeric_limits<double>::max());
  EXPECT_EQ(day.money.at("gross_volume").at("USD"), 3 + std::numeric_limits<double>::max());
  EXPECT_TRUE(DayFlow::fromJson(day.toJson()).has_value());
}

TEST(RevenueDayFlow, StoredFormIsStrictAboutItsKeys) {
  EXPECT_EQ(DayFlow().toJson(), Json::parse(R"({"money":{},"counts":{},"products":{}})"));

  DayFlow day;
  day.add("refunds", "EUR", 2.25);
  day.count("new_customers");
  day.sold("Pro", "USD", 9.5);
  day.sold("Pro", "USD", 0);
  EXPECT_EQ(day.toJson()["products"]["Pro"], Json::parse(R"({"amount":{"USD":9.5},"n":2})"));
  EXPECT_EQ(DayFlow::fromJson(day.toJson()), day);

  struct Case {
    const char* text;
    bool reads;
  };
  const std::vector<Case> cases{
      {R"({"money":{},"counts":{},"products":{},"extra":1})", true},
      {R"({"money":{},"counts":{}})", false},
      {R"({"money":{},"counts":{"orders":"3"},"products":{}})", false},
      {R"({"money":{"gross_volume":[]},"counts":{},"products":{}})", false},
      {R"({"money":{},"counts":{},"products":{"A":{"amount":{}}}})", false},
      {R"({"money":{},"counts":{},"products":{"A":{"amount":{},"n":1.5,"x":0}}})", true},
      {R"([])", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayFlow::fromJson(Json::parse(c.text)).has_value(), c.reads) << c.text;
}

}  // namespace morvi::day_flow_test
