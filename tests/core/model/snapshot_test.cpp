/*
 * Checks how a Snapshot of query results and source statuses is written, read back and compared.
 * It has two writers, a JSON tree and a direct text, and the tests hold them to the same content
 * even where they spell numbers differently. The text is put together from the text of each
 * result, so one shared table of results with their exact texts serves both the per-result and the
 * whole-snapshot tests. A further text form leaves out the time stamps, so that two snapshots can
 * be compared by content. Reading is strict: one bad entry fails everything.
 */
#include "core/model/snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace morvi {
namespace {

// The fixed asOf keeps the expected JSON the same on every run.
QueryResult okResult(double value) {
  QueryResult result{"ok", value};
  result.asOf = 1000;
  return result;
}

TEST(Snapshot, EmptySnapshotWritesAllThreeKeys) {
  Snapshot snapshot;
  snapshot.at = 1700000000.5;
  EXPECT_EQ(snapshot.toJson().dump(), R"({"results":{},"sources":{},"at":1700000000.5})");
  // A time that is not finite is written as zero, so the output stays valid JSON.
  snapshot.at = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(snapshot.toJson().dump(), R"({"results":{},"sources":{},"at":0.0})");
}

TEST(Snapshot, EncodesResultsAndStatusesByKeyAndRoundTrips) {
  Snapshot snapshot;
  snapshot.results["p1|visitors|total|7d|"] = okResult(12);
  snapshot.results["p1|visitors|list|7d|pages"] = QueryResult::failed("Rate limited.", MetricUnit::count);
  snapshot.sources["src_b"] = SourceStatus{"ok", std::nullopt, 10, 20, std::nullopt, 300};
  // Added after src_b but expected before it, because entries are written in key order. A status
  // that has just a state writes no other keys.
  snapshot.sources["src_a"] = SourceStatus{"pending"};
  snapshot.at = 1234.5;

  const auto json = snapshot.toJson();
  // The tree holds these as floating-point numbers, hence 12.0 and 1000.0. The direct text writes
  // 12 and 1000.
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
  // Keys sort as text, so the one ending in 10 comes before the one ending in 2 and the expected
  // order is not the order of insertion.
  for (int i = 0; i < 1000; ++i) snapshot.results["p|m|total|7d|" + std::to_string(i)] = okResult(i);
  snapshot.at = 1;
  const auto json = snapshot.toJson();
  // Has to stop the test on a mismatch: the loop below moves entry on once per JSON member and
  // would run past the end of results if there were more members than entries.
  ASSERT_EQ(json["results"].size(), snapshot.results.size());
  auto entry = snapshot.results.begin();
  for (const auto& [key, value] : json["results"].items()) {
    ASSERT_EQ(key, entry->first);
    ASSERT_EQ(value["value"], entry->second->value);
    ++entry;
  }
  // Members appended without lookup are still found by key.
  EXPECT_EQ(json["results"]["p|m|total|7d|999"]["value"], 999.0);
  EXPECT_EQ(Snapshot::fromJson(Json::parse(json.dump())).results, snapshot.results);
  // Compares parsed values, so 1 in the text equals 1.0 in the tree.
  EXPECT_EQ(OrderedJson::parse(snapshot.toJsonText()), json);
}

TEST(Snapshot, TextFormIsTheCompactFormOfTheTree) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Fills every kind of content at once, with NaN placed in a point, a row and a limit window, so
  // that both writers must treat each the same way.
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
  // The stray byte is in the key itself. The parser below rejects ill-formed UTF-8, so keys need
  // the same repair as values.
  snapshot.results["p|m|list|7d|\xFFpages"] = texts;
  snapshot.results["p|m|realtime|today|"] = QueryResult{"ok", 3};
  // The quotes in the id must be escaped, and the NaN tests a status time that is not finite.
  snapshot.sources["src_\"1\""] = SourceStatus{"limited", "Slow down.", 1, kNaN, 30, 0};
  snapshot.sources["src_2"] = SourceStatus{"pending"};
  snapshot.at = 99.5;

  const auto text = snapshot.toJsonText();
  // Both sides are parsed again because the two writers spell numbers differently, so their raw
  // texts need not match.
  EXPECT_EQ(OrderedJson::parse(text), OrderedJson::parse(JsonCodec::dumpCompact(snapshot.toJson())));
  // E0 80 turns into two marks, not one: 80 cannot follow E0, so each byte is a piece of its own.
  EXPECT_NE(text.find("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|"),
            std::string::npos);
  // Control characters below 0x20 are escaped, but 0x7F passes through as it is. The literal is
  // split because a raw string cannot contain the escape for that byte.
  EXPECT_NE(text.find(R"("label":"a\"b\\c","value":1,"extra":"\n\t\u0001\u001f)"
                      "\x7f"
                      R"("})"),
            std::string::npos);
  EXPECT_EQ(Snapshot{}.toJsonText(), R"({"results":{},"sources":{},"at":0})");
}

// One result with the exact text it must produce. The name doubles as its key in the snapshots
// below, so names must be unique.
struct ResultTextCase {
  const char* name;
  QueryResult result;
  std::string text;
};

std::vector<ResultTextCase> resultTextCases() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  QueryResult total{"ok", 1.5, 1.25};
  total.asOf = 1700000000.125;
  QueryResult series{"ok", 12.5};
  // The point with the NaN time is left out of the text, and 1e21 is written as 1e+21.
  series.series = std::vector<Point>{{0, 1}, {kNaN, 2}, {86400, 1e21}};
  series.asOf = 1000;
  QueryResult rows{"ok"};
  // The row with the NaN value is dropped. asOf is not set here and is written as 0.
  rows.rows = std::vector<Row>{{"a\"b\\c", 1, "\n\t\x01\x1f\x7f"}, {"skipped", kNaN, std::nullopt}};
  rows.unit = MetricUnit::currency;
  rows.currency = "USD";
  rows.dataDate = "2024-03-01";
  QueryResult limits{"ok"};
  // Values that are unset or not finite lose their key, while the window itself stays: the first
  // has no resetsAt, and the second has just its name, resetsAt and cost.
  limits.limits = std::vector<LimitWindow>{{"5-hour", 42.5, kNaN, -300, 1e-7, 0},
                                           {"w", std::nullopt, 1.7e9, std::nullopt, std::nullopt, 3.25}};
  limits.unit = MetricUnit::percent;
  // Negative zero keeps its sign and is written as -0.
  QueryResult stale{"ok", -0.0};
  stale.asOf = -1.5;
  stale.error = "No connection.";
  stale.stale = true;
  QueryResult odd = QueryResult::empty(MetricUnit::tokens);
  odd.asOf = kNaN;
  odd.error = "\xC3";
  // The number of marks depends on where a sequence breaks: ED A0 80 gives three and F4 90 80 80
  // gives four, since no byte can continue the one before. The cut-off E2 82 is a valid start and
  // gives one.
  odd.note = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80|\xFF|\xE0\x80|\xED\xA0\x80|\xF4\x90\x80\x80|\xE2\x82";
  return {
      {"total", total, R"({"status":"ok","value":1.5,"previous":1.25,"unit":"count","asOf":1700000000.125})"},
      {"series", series,
       R"({"status":"ok","value":12.5,"series":[{"t":0,"v":1},{"t":86400,"v":1e+21}],"unit":"count","asOf":1000})"},
      {"rows", rows,
       R"({"status":"ok","rows":[{"label":"a\"b\\c","value":1,"extra":"\n\t\u0001\u001f)"
       "\x7f"
       R"("}],"unit":"currency","currency":"USD","asOf":0,"dataDate":"2024-03-01"})"},
      {"limits", limits,
       R"({"status":"ok","limits":[{"name":"5-hour","usedPercent":42.5,"windowMinutes":-300,"tokens":1e-07,)"
       R"("cost":0},{"name":"w","resetsAt":1.7e+09,"cost":3.25}],"unit":"percent","asOf":0})"},
      {"failed", QueryResult::failed("Rate limited.", MetricUnit::count, 5e-324),
       R"({"status":"error","unit":"count","asOf":5e-324,"error":"Rate limited."})"},
      {"stale", stale,
       R"({"status":"ok","value":-0,"unit":"count","asOf":-1.5,"error":"No connection.","stale":true})"},
      {"odd UTF-8", odd,
       "{\"status\":\"empty\",\"unit\":\"tokens\",\"asOf\":0,\"error\":\"\xEF\xBF\xBD\",\"note\":"
       "\"caf\xC3\xA9 "
       "\xE2\x82\xAC "
       "\xF0\x9F\x98\x80|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\"}"},
  };
}

TEST(Snapshot, TheTextIsJoinedFromEachResultsOwnText) {
  Snapshot snapshot;
  std::string joined;
  for (const auto& c : resultTextCases()) {
    const EncodedResult kept(c.result);
    EXPECT_EQ(kept.text(), c.text) << c.name;
    EXPECT_EQ(OrderedJson::parse(kept.text()), OrderedJson::parse(JsonCodec::dumpCompact(c.result.toJson())))
        << c.name;
    snapshot.results[c.name] = c.result;
  }
  // Walks the map and not the case list, because the snapshot writes its results in key order. The
  // keys are added without escaping, which works because no case name needs it.
  for (const auto& [key, result] : snapshot.results) {
    joined += (joined.empty() ? "" : ",") + ("\"" + key + "\":") + result.text();
  }
  snapshot.sources["src_a"] = SourceStatus{"ok", std::nullopt, 10, 20, std::nullopt, 300};
  snapshot.at = 30;
  EXPECT_EQ(snapshot.toJsonText(), "{\"results\":{" + joined +
                                       R"(},"sources":{"src_a":{"state":"ok","lastFetch":10,"nextFetch":20,)"
                                       R"("interval":300}},"at":30})");
}

// The snapshot's text with the time stamps zeroed or dropped, as comparisonText describes it.
std::string withoutTimeStamps(Snapshot snapshot) {
  // The snapshot was passed by value, so the caller's copy keeps its times.
  snapshot.at = 0;
  for (auto& [key, result] : snapshot.results) {
    // The result is copied, changed and assigned back, so that the text of the entry follows the
    // new asOf.
    QueryResult plain = *result;
    plain.asOf = 0;
    result = plain;
  }
  for (auto& [id, status] : snapshot.sources) {
    // Fetch times are removed altogether, while at and asOf stay in the text as 0. limitedUntil
    // and interval are left alone because they count as content.
    status.lastFetch.reset();
    status.nextFetch.reset();
  }
  return snapshot.toJsonText();
}

TEST(Snapshot, TheComparisonTextLeavesOutOnlyTheTimeStamps) {
  Snapshot base;
  for (const auto& c : resultTextCases()) base.results[c.name] = c.result;
  base.sources["src_a"] = SourceStatus{"limited", "Slow down.", 10, 20, 30, 300};
  base.sources["src_b"] = SourceStatus{"pending"};
  base.at = 40;
  EXPECT_EQ(base.comparisonText(), withoutTimeStamps(base));

  // Wraps a change to one result as a change to a snapshot. The key must exist, since at() throws
  // otherwise. Key and change are captured by value because the returned function outlives this
  // call.
  const auto changeResult = [](const char* key, auto change) {
    return [key, change](Snapshot& snapshot) {
      QueryResult result = *snapshot.results.at(key);
      change(result);
      snapshot.results[key] = result;
    };
  };
  struct Change {
    const char* name;
    std::function<void(Snapshot&)> apply;
    // Whether the comparison text must differ after the change.
    bool seen;
  };
  // The cases with false touch time stamps alone. A limit's resetsAt and a source's limitedUntil
  // are times too, yet they must be noticed.
  const std::vector<Change> changes{
      {"at", [](Snapshot& s) { s.at = 50; }, false},
      {"asOf", changeResult("total", [](QueryResult& r) { r.asOf += 60; }), false},
      {"asOf not finite",
       changeResult("total", [](QueryResult& r) { r.asOf = std::numeric_limits<double>::infinity(); }),
       false},
      {"lastFetch", [](Snapshot& s) { s.sources["src_a"].lastFetch = 11; }, false},
      {"nextFetch", [](Snapshot& s) { s.sources["src_a"].nextFetch.reset(); }, false},
      {"value", changeResult("total", [](QueryResult& r) { r.value = 2; }), true},
      {"previous", changeResult("total", [](QueryResult& r) { r.previous.reset(); }), true},
      {"series point", changeResult("series", [](QueryResult& r) { r.series->front().v = 7; }), true},
      {"row", changeResult("rows", [](QueryResult& r) { r.rows->front().label = "b"; }), true},
      {"limit", changeResult("limits", [](QueryResult& r) { r.limits->front().resetsAt = 9; }), true},
      {"status", changeResult("failed", [](QueryResult& r) { r.status = "ok"; }), true},
      {"stale", changeResult("stale", [](QueryResult& r) { r.stale.reset(); }), true},
      {"error", changeResult("stale", [](QueryResult& r) { r.error = "Offline."; }), true},
      {"note", changeResult("odd UTF-8", [](QueryResult& r) { r.note.reset(); }), true},
      {"dataDate", changeResult("rows", [](QueryResult& r) { r.dataDate = "2024-03-02"; }), true},
      {"result added",
       [](Snapshot& s) {
         s.results["new"] = QueryResult{"ok", 1};
       },
       true},
      {"result gone", [](Snapshot& s) { s.results.erase("total"); }, true},
      {"state", [](Snapshot& s) { s.sources["src_b"].state = "ok"; }, true},
      {"message", [](Snapshot& s) { s.sources["src_a"].message = "Later."; }, true},
      {"limitedUntil", [](Snapshot& s) { s.sources["src_a"].limitedUntil = 31; }, true},
      {"interval", [](Snapshot& s) { s.sources["src_a"].interval = 600; }, true},
      {"source gone", [](Snapshot& s) { s.sources.erase("src_b"); }, true},
  };
  for (const auto& change : changes) {
    // Each change is applied to a new copy of base, so changes do not add up.
    Snapshot changed = base;
    change.apply(changed);
    EXPECT_EQ(changed.comparisonText() != base.comparisonText(), change.seen) << change.name;
    EXPECT_EQ(changed.comparisonText(), withoutTimeStamps(changed)) << change.name;
    // The full text must differ even for a time stamp, which proves that the change took effect
    // and was left out of the comparison on purpose.
    EXPECT_NE(changed.toJsonText(), base.toJsonText()) << change.name;
  }
}

TEST(Snapshot, OneBadEntryFailsTheWholeSnapshot) {
  // The first three each lack one required key, and the next two have the wrong type for results
  // and sources. After that a good entry sits beside a bad one, an unknown unit or a status
  // without a state, to show that the good one is not kept on its own. The last has text for the
  // time.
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
