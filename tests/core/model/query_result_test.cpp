#include "core/model/query_result.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace morvi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> keysOf(const OrderedJson& json) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

QueryResult fullResult() {
  return QueryResult{"ok",
                     12.5,
                     10,
                     std::vector<Point>{{86400, 1}, {172800, 2.5}},
                     std::vector<Row>{{"/home", 7, "Home"}, {"/about", 3, std::nullopt}},
                     std::vector<LimitWindow>{{"5-hour", 42.5, 1700000000, 300, 1200, 0.75}},
                     MetricUnit::currency,
                     "EUR",
                     1700000000.25,
                     "2024-03-01",
                     "Rate limited.",
                     "Covers the last 14 days.",
                     true};
}

TEST(MetricUnit, NamesAreTheCaseNamesExactly) {
  for (const auto unit : {MetricUnit::count, MetricUnit::currency, MetricUnit::percent, MetricUnit::duration,
                          MetricUnit::tokens, MetricUnit::position}) {
    EXPECT_EQ(metricUnitFromName(metricUnitName(unit)), unit);
  }
  EXPECT_EQ(metricUnitName(MetricUnit::position), "position");
  for (const char* other : {"Count", "dollars", "", "count "})
    EXPECT_FALSE(metricUnitFromName(other)) << other;
}

TEST(QueryResult, BuildersSetOnlyStatusUnitTimeAndMessage) {
  const double before = secondsNow();
  const auto failed = QueryResult::failed("x", MetricUnit::count);
  const auto empty = QueryResult::empty(MetricUnit::currency);
  const double after = secondsNow();

  const auto failedJson = failed.toJson();
  EXPECT_EQ(keysOf(failedJson), (std::vector<std::string>{"status", "unit", "asOf", "error"}));
  EXPECT_EQ(failedJson["status"], "error");
  EXPECT_EQ(failedJson["unit"], "count");
  EXPECT_EQ(failedJson["error"], "x");

  const auto emptyJson = empty.toJson();
  EXPECT_EQ(keysOf(emptyJson), (std::vector<std::string>{"status", "unit", "asOf"}));
  EXPECT_EQ(emptyJson["status"], "empty");
  EXPECT_EQ(emptyJson["unit"], "currency");

  for (const auto* result : {&failed, &empty}) {
    EXPECT_GE(result->asOf, before);
    EXPECT_LE(result->asOf, after);
  }
}

TEST(QueryResult, EncodesEveryFieldInFixedOrderAndRoundTrips) {
  const auto result = fullResult();
  EXPECT_EQ(result.toJson().dump(),
            R"({"status":"ok","value":12.5,"previous":10.0,)"
            R"("series":[{"t":86400.0,"v":1.0},{"t":172800.0,"v":2.5}],)"
            R"("rows":[{"label":"/home","value":7.0,"extra":"Home"},{"label":"/about","value":3.0}],)"
            R"("limits":[{"name":"5-hour","usedPercent":42.5,"resetsAt":1700000000.0,"windowMinutes":300,)"
            R"("tokens":1200.0,"cost":0.75}],)"
            R"("unit":"currency","currency":"EUR","asOf":1700000000.25,"dataDate":"2024-03-01",)"
            R"("error":"Rate limited.","note":"Covers the last 14 days.","stale":true})");
  EXPECT_EQ(QueryResult::fromJson(Json::parse(result.toJson().dump())), result);

  // Empty lists are present lists, not absent ones.
  QueryResult emptyLists{"ok"};
  emptyLists.series.emplace();
  emptyLists.rows.emplace();
  emptyLists.limits.emplace();
  EXPECT_EQ(emptyLists.toJson().dump(),
            R"({"status":"ok","series":[],"rows":[],"limits":[],"unit":"count","asOf":0.0})");
  EXPECT_EQ(QueryResult::fromJson(Json::parse(emptyLists.toJson().dump())), emptyLists);
}

TEST(QueryResult, NonFiniteNumbersNeverReachTheDocument) {
  QueryResult result{"ok"};
  result.value = kNaN;
  result.previous = -kInf;
  result.series = std::vector<Point>{{0, 1}, {kNaN, 2}, {86400, kInf}, {172800, 3}};
  result.rows = std::vector<Row>{{"a", kNaN, "x"}, {"b", 2, std::nullopt}};
  result.limits = std::vector<LimitWindow>{{"weekly", kNaN, kInf, 60, kNaN, 1}};
  result.asOf = kNaN;

  const auto json = result.toJson();
  EXPECT_FALSE(JsonCodec::containsNonFinite(json));
  EXPECT_EQ(
      json.dump(),
      R"({"status":"ok","series":[{"t":0.0,"v":1.0},{"t":172800.0,"v":3.0}],)"
      R"("rows":[{"label":"b","value":2.0}],"limits":[{"name":"weekly","windowMinutes":60,"cost":1.0}],)"
      R"("unit":"count","asOf":0.0})");
  // The document stays readable; the unknown time reads as the oldest possible one.
  EXPECT_EQ(QueryResult::fromJson(Json::parse(json.dump())).asOf, 0.0);
}

TEST(QueryResult, DecodesNullsAsAbsentAndIgnoresUnknownKeys) {
  const QueryResult minimal{"ok",         std::nullopt, std::nullopt,     std::nullopt,
                            std::nullopt, std::nullopt, MetricUnit::count};
  for (const char* text :
       {R"({"status":"ok","unit":"count","asOf":0,"value":null})",
        R"({"status":"ok","unit":"count","asOf":0.0,"extra":[1,2],"previous":null,"series":null,"rows":null,)"
        R"("limits":null,"currency":null,"dataDate":null,"error":null,"note":null,"stale":null})"}) {
    EXPECT_EQ(QueryResult::fromJson(Json::parse(text)), minimal) << text;
  }
  const auto row = QueryResult::fromJson(Json::parse(
      R"({"status":"ok","unit":"percent","asOf":5,"rows":[{"label":"a","value":1,"extra":null}]})"));
  ASSERT_TRUE(row.rows);
  EXPECT_EQ(row.rows->front(), (Row{"a", 1, std::nullopt}));
  EXPECT_EQ(row.unit, MetricUnit::percent);
}

TEST(QueryResult, RefusesMalformedDocumentsAsAWhole) {
  for (const char* bad : {
           R"({"unit":"count","asOf":0})",
           R"({"status":"ok","asOf":0})",
           R"({"status":"ok","unit":"count"})",
           R"({"status":"ok","unit":"dollars","asOf":0})",
           R"({"status":"ok","unit":"Count","asOf":0})",
           R"({"status":1,"unit":"count","asOf":0})",
           R"({"status":"ok","unit":"count","asOf":"0"})",
           R"({"status":"ok","unit":"count","asOf":0,"value":"12"})",
           R"({"status":"ok","unit":"count","asOf":0,"stale":"true"})",
           R"({"status":"ok","unit":"count","asOf":0,"currency":3})",
           R"({"status":"ok","unit":"count","asOf":0,"series":{"t":0,"v":1}})",
           R"({"status":"ok","unit":"count","asOf":0,"series":[{"t":0,"v":1},{"t":1}]})",
           R"({"status":"ok","unit":"count","asOf":0,"series":[{"t":0,"v":"1"}]})",
           R"({"status":"ok","unit":"count","asOf":0,"series":[[0,1]]})",
           R"({"status":"ok","unit":"count","asOf":0,"rows":[{"value":1}]})",
           R"({"status":"ok","unit":"count","asOf":0,"rows":[{"label":"a"}]})",
           R"({"status":"ok","unit":"count","asOf":0,"rows":[{"label":"a","value":1,"extra":2}]})",
           R"({"status":"ok","unit":"count","asOf":0,"limits":[{"usedPercent":5}]})",
           R"({"status":"ok","unit":"count","asOf":0,"limits":[{"name":"w","windowMinutes":300.5}]})",
           R"(["status","ok"])",
       }) {
    EXPECT_THROW(QueryResult::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

TEST(QueryResult, EqualityComparesEveryFieldNumerically) {
  const auto base = fullResult();
  EXPECT_EQ(base, fullResult());

  auto staleFalse = base;
  staleFalse.stale = false;
  auto staleNone = base;
  staleNone.stale = std::nullopt;
  EXPECT_NE(staleFalse, staleNone);
  EXPECT_NE(staleFalse.toJson().dump().find(R"("stale":false)"), std::string::npos);

  auto later = base;
  later.asOf += 1;
  EXPECT_NE(later, base);

  auto otherPoint = base;
  otherPoint.series->back().v = 2.25;
  EXPECT_NE(otherPoint, base);

  auto reordered = base;
  std::swap(reordered.rows->front(), reordered.rows->back());
  EXPECT_NE(reordered, base);

  auto otherUnit = base;
  otherUnit.unit = MetricUnit::count;
  EXPECT_NE(otherUnit, base);

  auto signedZero = base;
  signedZero.value = 0.0;
  auto negativeZero = base;
  negativeZero.value = -0.0;
  EXPECT_EQ(signedZero, negativeZero);

  auto nan = base;
  nan.value = kNaN;
  EXPECT_NE(nan, nan);
  auto nanPoint = base;
  nanPoint.series->front().t = kNaN;
  EXPECT_NE(nanPoint, nanPoint);
}

}  // namespace
}  // namespace morvi
