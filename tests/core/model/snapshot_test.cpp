#include "core/model/snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace morvi {
namespace {

QueryResult okResult(double value) {
  QueryResult result{"ok", value};
  result.asOf = 1000;
  return result;
}

TEST(Snapshot, EmptySnapshotWritesAllThreeKeys) {
  Snapshot snapshot;
  snapshot.at = 1700000000.5;
  EXPECT_EQ(snapshot.toJson().dump(), R"({"results":{},"sources":{},"at":1700000000.5})");
  snapshot.at = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(snapshot.toJson().dump(), R"({"results":{},"sources":{},"at":0.0})");
}

TEST(Snapshot, EncodesResultsAndStatusesByKeyAndRoundTrips) {
  Snapshot snapshot;
  snapshot.results["p1|visitors|total|7d|"] = okResult(12);
  snapshot.results["p1|visitors|list|7d|pages"] = QueryResult::failed("Rate limited.", MetricUnit::count);
  snapshot.sources["src_b"] = SourceStatus{"ok", std::nullopt, 10, 20, std::nullopt, 300};
  snapshot.sources["src_a"] = SourceStatus{"pending"};
  snapshot.at = 1234.5;

  const auto json = snapshot.toJson();
  EXPECT_EQ(json["results"]["p1|visitors|total|7d|"].dump(),
            R"({"status":"ok","value":12.0,"unit":"count","asOf":1000.0})");
  EXPECT_EQ(
      json["sources"].dump(),
      R"({"src_a":{"state":"pending"},"src_b":{"state":"ok","lastFetch":10.0,"nextFetch":20.0,"interval":300.0}})");

  const auto decoded = Snapshot::fromJson(Json::parse(json.dump()));
  EXPECT_EQ(decoded.results, snapshot.results);
  EXPECT_EQ(decoded.sources, snapshot.sources);
  EXPECT_EQ(decoded.at, 1234.5);
}

TEST(Snapshot, LargeSnapshotKeepsEveryEntryInKeyOrder) {
  Snapshot snapshot;
  for (int i = 0; i < 1000; ++i) snapshot.results["p|m|total|7d|" + std::to_string(i)] = okResult(i);
  snapshot.at = 1;
  const auto json = snapshot.toJson();
  ASSERT_EQ(json["results"].size(), snapshot.results.size());
  auto entry = snapshot.results.begin();
  for (const auto& [key, value] : json["results"].items()) {
    ASSERT_EQ(key, entry->first);
    ASSERT_EQ(value["value"], entry->second.value);
    ++entry;
  }
  // Members appended without lookup are still found by key.
  EXPECT_EQ(json["results"]["p|m|total|7d|999"]["value"], 999.0);
  EXPECT_EQ(Snapshot::fromJson(Json::parse(json.dump())).results, snapshot.results);
  EXPECT_EQ(OrderedJson::parse(snapshot.toJsonText()), json);
}

TEST(Snapshot, TextFormIsTheCompactFormOfTheTree) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  QueryResult full{"ok",
                   12.5,
                   -0.25,
                   std::vector<Point>{{0, 1}, {kNaN, 2}, {86400, 1e21}},
                   std::vector<Row>{{"a\"b\\c", 1, "\n\t\x01\x1f\x7f"}, {"skipped", kNaN, std::nullopt}},
                   std::vector<LimitWindow>{{"5-hour", 42.5, kNaN, -300, 1e-7, 0}},
                   MetricUnit::currency,
                   "USD",
                   1700000000.125,
                   "2024-03-01",
                   "Failed.",
                   "Note.",
                   false};
  QueryResult texts = QueryResult::empty(MetricUnit::tokens);
  texts.asOf = kNaN;
  // Well-formed multi-byte text passes unchanged; each ill-formed piece becomes one U+FFFD.
  texts.note =
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80|\xFF|\xE0\x80|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x82";
  texts.error = "\xC3";

  Snapshot snapshot;
  snapshot.results["p|m|total|7d|"] = full;
  snapshot.results["p|m|list|7d|\xFFpages"] = texts;
  snapshot.results["p|m|realtime|today|"] = QueryResult{"ok", 3};
  snapshot.sources["src_\"1\""] = SourceStatus{"limited", "Slow down.", 1, kNaN, 30, 0};
  snapshot.sources["src_2"] = SourceStatus{"pending"};
  snapshot.at = 99.5;

  const auto text = snapshot.toJsonText();
  EXPECT_EQ(OrderedJson::parse(text), OrderedJson::parse(JsonCodec::dumpCompact(snapshot.toJson())));
  EXPECT_NE(text.find("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|"),
            std::string::npos);
  EXPECT_NE(text.find(R"("label":"a\"b\\c","value":1,"extra":"\n\t\u0001\u001f)"
                      "\x7f"
                      R"("})"),
            std::string::npos);
  EXPECT_EQ(Snapshot{}.toJsonText(), R"({"results":{},"sources":{},"at":0})");
}

TEST(Snapshot, OneBadEntryFailsTheWholeSnapshot) {
  for (
      const char* bad : {
          R"({"results":{},"sources":{}})",
          R"({"results":{},"at":0})",
          R"({"sources":{},"at":0})",
          R"({"results":[],"sources":{},"at":0})",
          R"({"results":{},"sources":null,"at":0})",
          R"({"results":{"k":{"status":"ok","unit":"count","asOf":0},"j":{"status":"ok","unit":"?","asOf":0}},)"
          R"("sources":{},"at":0})",
          R"({"results":{},"sources":{"s":{"state":"ok"},"t":{"message":"x"}},"at":0})",
          R"({"results":{},"sources":{},"at":"now"})",
      }) {
    EXPECT_THROW(Snapshot::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace morvi
