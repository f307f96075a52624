/*
 * Feeds hand-built JSON dashboards to DashboardSchema and compares the exact validation messages,
 * the nesting limit and the exported form. Most inputs start from a small valid widget or
 * dashboard and differ from it in the one respect a case is about, so an unexpected message points
 * at one rule. For validation, a thrown error is turned into its text and an accepted dashboard
 * into an empty string, which lets good and bad inputs share one table. The export tests instead
 * run against a fixed set of source and project records, which decide the slot labels that take
 * the place of project ids.
 */
#include "core/model/dashboard_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/morvi_error.h"

namespace morvi {
namespace {

// Messages are compared whole, so rewording this start in the schema fails every case that expects
// a problem.
const std::string kPrefix = "This dashboard file is not valid: ";

// A null in the changes removes the member: {"h", nullptr} gives a widget without h. A member that
// really holds null therefore has to be set with with(), as the "queries as null" case does.
Json widget(Json changes = Json::object()) {
  Json result = {{"type", "stat"}, {"x", 0}, {"y", 0}, {"w", 4}, {"h", 2}};
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null()) {
      result.erase(key);
    } else {
      result[key] = value;
    }
  }
  return result;
}

// Valid as it stands, even with the default empty list. Callers wrap widgets in Json::array
// because a bare braced list may be read as an object.
Json dashboard(Json widgets = Json::array()) {
  return {{"id", "main_board-1"}, {"name", "Main"}, {"widgets", std::move(widgets)}};
}

// The base is taken by value, so the caller's JSON stays as it was. Unlike widget(), a null value
// is stored, not treated as a removal.
Json with(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Erasing a key that is absent changes nothing, so a misspelt key would hand back the base
// unchanged.
Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

// The message validation throws, or "" when the dashboard is valid.
std::string problemOf(const Json& candidate) {
  try {
    DashboardSchema::validate(candidate);
  } catch (const MorviError& error) {
    // Checked here so that every rejected input, whichever rule it breaks, is held to the same
    // error kind and to having no retry time. A failed check is recorded and the message is still
    // returned; an exception of another type escapes and fails the test.
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_FALSE(error.retryAfter().has_value());
    return error.message();
  }
  return "";
}

// The std::string fill constructor repeats a single byte, while one visible character in these
// cases takes several.
std::string repeated(const std::string& chunk, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += chunk;
  return text;
}

// Holds just the fields a decodable query needs here: taking out metric, or giving kind an unknown
// value, makes the whole list "bad queries."
Json queryJson(const std::string& projectId) {
  return {{"projectId", projectId}, {"metric", "visitors"}, {"kind", "total"}, {"range", "7d"}};
}

TEST(DashboardSchema, IdPattern) {
  for (const std::string& id : std::vector<std::string>{"a", "Z9", "my_board-2", std::string(64, 'x')}) {
    EXPECT_TRUE(DashboardSchema::isValidId(id)) << id;
  }
  // The explicit length 3 keeps the zero byte inside the string. Without it the text would end at
  // "a", which is a valid id.
  for (const std::string& id : std::vector<std::string>{"", std::string(65, 'x'), "has space", "dot.json", "../settings", "a/b",
                               "caf\xC3\xA9", std::string("a\0b", 3), "tab\t"}) {
    EXPECT_FALSE(DashboardSchema::isValidId(id)) << id;
  }
}

// Several rows fix the order of the rules as well as the rules themselves. An empty object breaks
// many at once and must be reported for its id; an empty widget is reported for its type before
// its place on the grid; and with two broken widgets the earlier one is named.
TEST(DashboardSchema, ValidationMessages) {
  struct Case {
    const char* label;
    Json dashboard;
    std::string problem;  // "" for a valid dashboard
  };
  // The grid is 24 by 14 and its edges are inclusive: x 20 with w 4 ends at 24 and passes, w 5
  // ends at 25 and fails; y 10 with h 4 ends at 14 and passes. Two INT64_MAX values wrapped to 64
  // bits would add up to -2 and seem to fit, so the sum must not overflow. Lengths count visible
  // characters: 80 accented letters are 240 bytes and 160 code points, yet still a name of 80.
  const std::vector<Case> cases = {
      {"no widgets and no theme", dashboard(), ""},
      {"a string theme", with(dashboard(), "theme", "dark"), ""},
      {"unknown members pass", with(dashboard(), "layout", Json::array({1, 2})), ""},
      {"not an object", Json::array(), "missing id."},
      {"empty object", Json::object(), "missing id."},
      {"id not text", with(dashboard(), "id", 5), "missing id."},
      {"empty id", with(dashboard(), "id", ""), "missing id."},
      {"id of 64", with(dashboard(), "id", std::string(64, 'a')), ""},
      {"id of 65", with(dashboard(), "id", std::string(65, 'a')), "missing id."},
      {"id with a space", with(dashboard(), "id", "my board"), "missing id."},
      {"id with a dot", with(dashboard(), "id", "board.v2"), "missing id."},
      {"no name", without(dashboard(), "name"), "missing name."},
      {"name not text", with(dashboard(), "name", 1), "missing name."},
      {"name of 80", with(dashboard(), "name", std::string(80, 'n')), ""},
      {"name of 80 accented characters", with(dashboard(), "name", repeated("e\xCC\x81", 80)), ""},
      {"name of 81", with(dashboard(), "name", std::string(81, 'n')), "missing name."},
      {"no widgets", without(dashboard(), "widgets"), "missing widgets."},
      {"widgets an object", with(dashboard(), "widgets", Json::object()), "missing widgets."},
      {"a widget not an object", dashboard(Json::array({widget(), 3})), "missing widgets."},
      {"80 widgets", dashboard(Json(std::vector<Json>(80, widget()))), ""},
      {"81 widgets", dashboard(Json(std::vector<Json>(81, widget()))), "missing widgets."},
      {"null theme", with(dashboard(), "theme", nullptr), "bad theme."},
      {"numeric theme", with(dashboard(), "theme", 2), "bad theme."},
      {"theme checked before widgets", with(dashboard(Json::array({Json::object()})), "theme", 1), "bad theme."},
      {"empty widget", dashboard(Json::array({Json::object()})), "unknown widget type."},
      {"unknown type", dashboard(Json::array({widget({{"type", "pie"}})})), "unknown widget type."},
      {"type in another case", dashboard(Json::array({widget({{"type", "Stat"}})})), "unknown widget type."},
      {"every type known",
       dashboard(Json::array({widget({{"type", "trend"}}), widget({{"type", "live"}}), widget({{"type", "list"}}),
                              widget({{"type", "table"}}), widget({{"type", "tokens"}}), widget({{"type", "goal"}}),
                              widget({{"type", "clock"}}), widget({{"type", "note"}}), widget({{"type", "art"}})})),
       ""},
      {"right edge reached", dashboard(Json::array({widget({{"x", 20}, {"w", 4}})})), ""},
      {"bottom edge reached", dashboard(Json::array({widget({{"y", 10}, {"h", 4}})})), ""},
      {"whole number written as a fraction", dashboard(Json::array({widget({{"x", 2.0}})})), ""},
      {"past the right edge", dashboard(Json::array({widget({{"x", 20}, {"w", 5}})})), "a widget is outside the grid."},
      {"past the bottom edge", dashboard(Json::array({widget({{"y", 13}, {"h", 2}})})), "a widget is outside the grid."},
      {"zero width", dashboard(Json::array({widget({{"w", 0}})})), "a widget is outside the grid."},
      {"zero height", dashboard(Json::array({widget({{"h", 0}})})), "a widget is outside the grid."},
      {"negative x", dashboard(Json::array({widget({{"x", -1}})})), "a widget is outside the grid."},
      {"negative y", dashboard(Json::array({widget({{"y", -1}})})), "a widget is outside the grid."},
      {"missing h", dashboard(Json::array({widget({{"h", nullptr}})})), "a widget is outside the grid."},
      {"fractional x", dashboard(Json::array({widget({{"x", 1.5}})})), "a widget is outside the grid."},
      {"x as text", dashboard(Json::array({widget({{"x", "1"}})})), "a widget is outside the grid."},
      {"x as a Boolean", dashboard(Json::array({widget({{"x", false}})})), "a widget is outside the grid."},
      {"sum beyond 64 bits", dashboard(Json::array({widget({{"x", INT64_MAX}, {"w", INT64_MAX}})})),
       "a widget is outside the grid."},
      {"x beyond 64 bits", dashboard(Json::array({widget({{"x", UINT64_MAX}})})), "a widget is outside the grid."},
      {"huge fractional width", dashboard(Json::array({widget({{"w", 1e300}})})), "a widget is outside the grid."},
      {"text of 2000", dashboard(Json::array({widget({{"text", std::string(2000, 't')}})})), ""},
      {"text of 2000 emoji", dashboard(Json::array({widget({{"text", repeated("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2000)}})})),
       ""},
      {"text of 2001", dashboard(Json::array({widget({{"text", std::string(2001, 't')}})})), "text is too long."},
      {"list of 60", dashboard(Json::array({widget({{"items", std::vector<int>(60, 1)}})})), ""},
      {"list of 61", dashboard(Json::array({widget({{"items", std::vector<int>(61, 1)}})})),
       "items has too many entries."},
      {"nested values are not looked at",
       dashboard(Json::array({widget({{"deep", {{"text", std::string(3000, 't')}, {"list", std::vector<int>(99, 1)}}}})})),
       ""},
      {"members looked at in key order",
       dashboard(Json::array({widget({{"zeta", std::string(2001, 'z')}, {"alpha", std::vector<int>(61, 1)}})})),
       "alpha has too many entries."},
      {"queries with too many entries named before their shape",
       dashboard(Json::array({widget({{"queries", std::vector<int>(61, 1)}})})), "queries has too many entries."},
      {"empty queries", dashboard(Json::array({widget({{"queries", Json::array()}})})), ""},
      {"decodable queries", dashboard(Json::array({widget({{"queries", Json::array({queryJson("prj_1")})}})})), ""},
      {"queries as text", dashboard(Json::array({widget({{"queries", "prj_1"}})})), "bad queries."},
      {"queries as an object", dashboard(Json::array({widget({{"queries", Json::object()}})})), "bad queries."},
      {"queries as null", dashboard(Json::array({with(widget(), "queries", nullptr)})), "bad queries."},
      {"query lacking a field",
       dashboard(Json::array({widget({{"queries", Json::array({queryJson("p"), without(queryJson("q"), "metric")})}})})),
       "bad queries."},
      {"query of an unknown kind",
       dashboard(Json::array({widget({{"queries", Json::array({with(queryJson("p"), "kind", "weekly")})}})})),
       "bad queries."},
      {"first broken widget is named", dashboard(Json::array({widget(), widget({{"w", 30}}), widget({{"type", "x"}})})),
       "a widget is outside the grid."},
  };
  for (const auto& c : cases) {
    // The prefix is added only when a problem is expected, since a valid dashboard yields an empty
    // string. The label tells which row failed, and the remaining rows still run.
    EXPECT_EQ(problemOf(c.dashboard), c.problem.empty() ? "" : kPrefix + c.problem) << c.label;
  }
}

// A value nesting the given number of arrays.
Json nestedArrays(size_t levels) {
  // The innermost empty array is already level one, so the loop adds levels - 1 around it: 3 gives
  // [[[]]]. Asking for 0 also gives one level.
  Json value = Json::array();
  for (size_t level = 1; level < levels; ++level) value = Json::array({value});
  return value;
}

TEST(DashboardSchema, NestingIsBoundedWhereverItIs) {
  // Read from the schema so that the cases below follow the limit if it changes. The subtractions
  // are unsigned and need a limit above 3.
  const size_t deepest = DashboardSchema::maxDepth;
  // The dashboard is level 1, a member of it level 2, a widget's member level 4.
  EXPECT_EQ(problemOf(with(dashboard(), "layout", nestedArrays(deepest - 1))), "");
  // The dashboard itself adds one level, so this value ends up one past the limit.
  EXPECT_EQ(problemOf(with(dashboard(), "layout", nestedArrays(deepest))),
            kPrefix + "it is nested too deeply.");
  // Dashboard, widgets list and widget take three levels, leaving deepest - 3 for the member's
  // value.
  EXPECT_EQ(problemOf(dashboard(Json::array({widget({{"options", nestedArrays(deepest - 3)}})}))), "");
  EXPECT_EQ(problemOf(dashboard(Json::array({widget({{"options", nestedArrays(deepest - 2)}})}))),
            kPrefix + "it is nested too deeply.");
  // The rules before it are named first.
  EXPECT_EQ(problemOf(with(without(dashboard(), "name"), "layout", nestedArrays(deepest))),
            kPrefix + "missing name.");
  // Here the value is measured alone, so its outermost array is level 1 and the full limit is
  // available.
  EXPECT_TRUE(DashboardSchema::withinDepth(nestedArrays(deepest)));
  EXPECT_FALSE(DashboardSchema::withinDepth(nestedArrays(deepest + 1)));
  EXPECT_TRUE(DashboardSchema::withinDepth(Json("text")));
}

class DashboardExport : public ::testing::Test {
 protected:
  DashboardExport() {
    sources = {source("src_ga", Provider::ga4), source("src_stripe", Provider::stripe)};
    // The source of prj_lost is deliberately not among the sources, so the project is known but
    // its provider cannot be found.
    projects = {project("prj_site", "src_ga"), project("prj_shop", "src_stripe"), project("prj_lost", "src_gone")};
  }

  static SourceRecord source(const std::string& id, Provider provider) {
    SourceRecord record;
    record.id = id;
    record.provider = provider;
    record.account = "me@example.com";
    record.secretRef = "src." + id;
    record.createdAt = 1700000000;
    return record;
  }

  static ProjectRecord project(const std::string& id, const std::string& sourceId) {
    ProjectRecord record;
    record.id = id;
    record.sourceId = sourceId;
    record.externalId = "ext-" + id;
    record.name = id;
    record.color = "#FF7A45";
    record.enabled = true;
    return record;
  }

  // The parameter hides the dashboard() builder inside this method.
  Json exported(const Json& dashboard) const { return DashboardSchema::exportDashboard(dashboard, projects, sources); }

  // GoogleTest builds a new fixture for each test, so changes to these lists do not carry over to
  // another test.
  std::vector<SourceRecord> sources;
  std::vector<ProjectRecord> projects;
};

// One counter runs across all providers in order of first appearance, with a widget's projectId
// taken before its projects list: prj_site is 1, prj_shop 2, prj_nobody 3 and prj_lost 4. A
// project seen again keeps its number. Without a known provider the label starts with "any",
// whether the project or only its source is missing.
TEST_F(DashboardExport, SlotsNumberDistinctProjectsOverTheWholeDashboard) {
  const Json board = dashboard(Json::array({
      widget({{"projectId", "prj_site"}, {"queries", Json::array({queryJson("prj_site")})}, {"title", "Visits"}}),
      widget({{"projectId", "prj_shop"}, {"projects", {"prj_site", "prj_nobody", "prj_lost"}}}),
      widget({{"projectId", "prj_site"}}),
      widget({{"projects", {"prj_shop", 7}}, {"projectId", 3}}),
  }));
  const Json result = exported(board);

  const Json& widgets = result["widgets"];
  // Stops the test on a wrong count, because indexing a const array past its end is undefined.
  ASSERT_EQ(widgets.size(), 4u);
  // The queries are gone as well, since they carry project ids of their own; the title stays.
  EXPECT_EQ(widgets[0], widget({{"slot", "ga4:1"}, {"title", "Visits"}}));
  EXPECT_EQ(widgets[1], widget({{"slot", "stripe:2"}, {"slots", {"ga4:1", "any:3", "any:4"}}}));
  EXPECT_EQ(widgets[2], widget({{"slot", "ga4:1"}}));
  // Members of another shape pass through unchanged.
  EXPECT_EQ(widgets[3], widget({{"projects", {"prj_shop", 7}}, {"projectId", 3}}));

  EXPECT_EQ(result["exported"], Json({{"app", "Morvilane"}, {"version", 1}}));
  // JSON equality treats 1 and 1.0 as the same, so the comparison above would not notice a version
  // written as a fraction.
  EXPECT_TRUE(result["exported"]["version"].is_number_integer());
  EXPECT_EQ(result["id"], board["id"]);
  EXPECT_EQ(result["name"], board["name"]);
}

// Export does not demand a valid dashboard: a missing or malformed list becomes an empty one
// without an error, and other members such as the theme are kept.
TEST_F(DashboardExport, AlwaysHasAWidgetsList) {
  const Json noWidgets = exported(with(without(dashboard(), "widgets"), "theme", "dark"));
  EXPECT_EQ(noWidgets["widgets"], Json::array());
  EXPECT_EQ(noWidgets["theme"], "dark");
  EXPECT_TRUE(noWidgets.contains("exported"));

  EXPECT_EQ(exported(with(dashboard(), "widgets", "many"))["widgets"], Json::array());
  // One entry that is not an object empties the whole list, including the valid widget beside it.
  EXPECT_EQ(exported(dashboard(Json::array({widget(), 1})))["widgets"], Json::array());
}

}  // namespace
}  // namespace morvi
