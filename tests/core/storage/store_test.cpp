/*
 * Checks the Store against a real data folder, which a test fills by hand or through one Store
 * before building another to see what the next start would read. A Store finds its folder through
 * MORVI_HOME, loads it when built and then answers from memory, so files added by hand count only
 * for a Store built afterwards. Sources and projects share sources.json, settings have
 * settings.json, and each saved dashboard has a file under dashboards/ named after its id. When a
 * file could not be read in full, the first write that would replace it keeps a copy with a
 * ".damaged" name, and several tests look for that copy or for its absence.
 */
#include "core/storage/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/model/dashboard_schema.h"
#include "core/model/morvi_error.h"
#include "core/model/palette.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

namespace fs = std::filesystem;

// Without a secretRef each source gets one derived from its id, so two sources share a secret only
// where a test passes the same one. The half second in createdAt is exact in a double and shows
// whether fractions survive the trip through JSON.
SourceRecord source(const std::string& id, Provider provider = Provider::stripe, std::string secretRef = "") {
  SourceRecord record;
  record.id = id;
  record.provider = provider;
  record.account = "me@example.com";
  record.secretRef = secretRef.empty() ? "src." + id : std::move(secretRef);
  record.createdAt = 1700000000.5;
  return record;
}

RemoteProject remote(const std::string& externalId, const std::string& name, StringMap meta = {}) {
  return RemoteProject{externalId, name, "detail of " + name, std::move(meta)};
}

Json queryJson(const std::string& projectId, const std::string& metric, const std::string& range = "7d") {
  return {{"projectId", projectId}, {"metric", metric}, {"kind", "total"}, {"range", range}};
}

Json widgetWith(Json queries) {
  return {{"type", "stat"}, {"x", 0}, {"y", 0}, {"w", 4}, {"h", 2}, {"queries", std::move(queries)}};
}

// The default is an explicit empty array, because a default-built Json would be null and not a
// list of widgets.
Json dashboard(const std::string& id, Json widgets = Json::array()) {
  return {{"id", id}, {"name", "Board " + id}, {"widgets", std::move(widgets)}};
}

// Keeps the stored order, so comparing the result checks the order of the projects as well as
// their presence.
std::vector<std::string> idsOf(const std::vector<ProjectRecord>& projects) {
  std::vector<std::string> ids;
  for (const auto& project : projects) ids.push_back(project.id);
  return ids;
}

// Creating a TempHome makes the Stores built after it use that folder, which is why the tests call
// Store() without arguments. A test that needs another folder makes a second TempHome or sets
// MORVI_HOME itself.
class StoreTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return home.file(name); }
  std::string text(const std::string& name) const { return test::readText(file(name)); }
  void write(const std::string& name, const std::string& content) const { test::writeText(file(name), content); }

  test::TempHome home;
};

TEST_F(StoreTest, EmptyFolderGivesDefaultsAndCreatesTheFolders) {
  // Neither level of this path exists yet, so the Store has to create the parent folder too.
  const fs::path missing = home.path() / "nested" / "data";
  setenv("MORVI_HOME", missing.c_str(), 1);
  Store store;
  EXPECT_TRUE(store.sources().empty());
  EXPECT_TRUE(store.projects().empty());
  EXPECT_EQ(store.settings(), Settings{});
  EXPECT_TRUE(store.dashboards().empty());
  for (const char* folder : {"dashboards", "themes", "images"}) EXPECT_TRUE(fs::is_directory(missing / folder)) << folder;
  // Starting creates folders but no data files; those appear with the first change that needs
  // them.
  EXPECT_FALSE(fs::exists(missing / "sources.json"));
  EXPECT_FALSE(fs::exists(missing / "settings.json"));
}

TEST_F(StoreTest, EveryChangeIsOnDiskWhenTheCallReturns) {
  Store store;
  store.addSource(source("src_a", Provider::ga4));
  store.setProjects("src_a", {remote("p1", "Site")}, {});
  store.update([](Settings& settings) {
    settings.refreshMinutes = 15;
    settings.displays["display-1"] = "main";
  });
  store.saveDashboard(dashboard("main"));

  // The first Store is still alive here, so nothing it might write on destruction can help: the
  // second one sees only what the calls above had already put on disk.
  Store reopened;
  EXPECT_EQ(reopened.sources(), store.sources());
  EXPECT_EQ(reopened.projects(), store.projects());
  EXPECT_EQ(reopened.settings(), store.settings());
  EXPECT_EQ(reopened.settings().refreshMinutes, 15);
  EXPECT_EQ(reopened.dashboards(), store.dashboards());

  // Pretty-printed with sorted keys: "projects" precedes "sources".
  const std::string sources = text("sources.json");
  EXPECT_LT(sources.find("\"projects\""), sources.find("\"sources\""));
  // The line break and the two spaces before the key prove the indentation; compact output would
  // not contain this text.
  EXPECT_NE(sources.find("\n  \"projects\": ["), std::string::npos);
  EXPECT_EQ(Json::parse(text("dashboards/main.json")), dashboard("main"));
  EXPECT_FALSE(fs::exists(file("sources.json.damaged")));
  EXPECT_FALSE(fs::exists(file("settings.json.damaged")));
}

TEST_F(StoreTest, AddSourceReplacesARecordWithTheSameIdAndMovesItToTheEnd) {
  Store store;
  store.addSource(source("src_a"));
  store.addSource(source("src_b"));
  SourceRecord changed = source("src_a", Provider::plausible);
  changed.refreshMinutes = 30;
  // The list goes from a, b to b, a: the old record is taken out and the new one appended, not
  // overwritten in place.
  store.addSource(changed);

  const auto sources = Store().sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].id, "src_b");
  EXPECT_EQ(sources[1], changed);
}

TEST_F(StoreTest, SetProjectsAddsNewProjectsWithTheNextPaletteColours) {
  Store store;
  store.addSource(source("src_other"));
  store.addSource(source("src_a"));
  std::vector<RemoteProject> others;
  // These projects take colour numbers 0 to 12, so the first project of src_a gets number 13,
  // which is past the end of the palette and wraps round.
  for (int i = 0; i < 13; ++i) others.push_back(remote("o" + std::to_string(i), "Other"));
  store.setProjects("src_other", others, {});

  // The third argument maps external ids to names typed by the user. p1 takes its typed name,
  // while the empty entry for p2 counts as nothing typed and leaves the remote name "Blog".
  const auto dropped =
      store.setProjects("src_a", {remote("p1", "Shop", {{"domain", "shop.example"}}), remote("p2", "Blog")},
                        {{"p1", "My shop"}, {"p2", ""}});
  EXPECT_TRUE(dropped.empty());

  const auto projects = Store().projects();
  ASSERT_EQ(projects.size(), 15u);
  EXPECT_EQ(projects[0].color, Palette::color(0));
  EXPECT_EQ(projects[12].color, Palette::color(12));
  const ProjectRecord& shop = projects[13];
  EXPECT_EQ(shop.id.rfind("prj_", 0), 0u);
  // Four characters of prefix and ten that tell the ids apart.
  EXPECT_EQ(shop.id.size(), 14u);
  EXPECT_EQ(shop.sourceId, "src_a");
  EXPECT_EQ(shop.externalId, "p1");
  EXPECT_EQ(shop.name, "My shop");
  EXPECT_EQ(shop.color, "#3FB6FF");  // 13 projects of other sources: counter 13 → second colour
  EXPECT_TRUE(shop.enabled);
  EXPECT_EQ(shop.meta, (StringMap{{"domain", "shop.example"}}));
  EXPECT_EQ(projects[14].name, "Blog");
  EXPECT_EQ(projects[14].color, "#7C5CFF");
  EXPECT_NE(projects[13].id, projects[14].id);
}

TEST_F(StoreTest, ReselectingKeepsTrackedProjectsAndDropsTheRest) {
  Store store;
  store.addSource(source("src_a"));
  store.addSource(source("src_b"));
  store.setProjects("src_a", {remote("p1", "One"), remote("p2", "Two"), remote("p3", "Three")}, {});
  store.setProjects("src_b", {remote("q1", "Other")}, {});
  const auto before = store.projects();
  // Copies taken before the reselection, since the checks below compare ids and colours with what
  // was stored then.
  const ProjectRecord one = before[0], two = before[1], three = before[2];

  // Changes three fields that reselecting treats differently: enabled is switched back on, while
  // the name and the icon stay as set here.
  store.updateProject(one.id, [](ProjectRecord& project) {
    project.enabled = false;
    project.name = "Renamed";
    project.meta["icon"] = "p1.png";
  });
  // The selection lists p3 before p1 and leaves out p2, so one call covers a new order, kept
  // projects and a dropped one.
  const auto dropped = store.setProjects(
      "src_a", {remote("p3", "Three again", {{"domain", "three.example"}}), remote("p1", "One again", {{"icon", "x"}})},
      {{"p1", ""}, {"p3", "Typed"}});
  // The call reports the Store's own project ids, not the external ids the selection uses.
  EXPECT_EQ(dropped, std::vector<std::string>{two.id});

  const auto projects = Store().projects();
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].sourceId, "src_b");  // the source's projects move to the end, in selection order
  EXPECT_EQ(projects[1].id, three.id);
  EXPECT_EQ(projects[1].color, three.color);
  EXPECT_EQ(projects[1].name, "Typed");
  EXPECT_EQ(projects[1].meta, (StringMap{{"domain", "three.example"}}));
  EXPECT_EQ(projects[2].id, one.id);
  EXPECT_EQ(projects[2].color, one.color);
  EXPECT_EQ(projects[2].name, "Renamed");  // an empty typed name keeps the stored one
  EXPECT_TRUE(projects[2].enabled);
  EXPECT_EQ(projects[2].meta, (StringMap{{"icon", "p1.png"}}));  // the stored icon wins over the remote's

  // An empty selection drops everything tracked for this source, reported in stored order; the
  // project of src_b is untouched.
  EXPECT_EQ(store.setProjects("src_a", {}, {}), (std::vector<std::string>{three.id, one.id}));
  EXPECT_EQ(idsOf(Store().projects()), std::vector<std::string>{projects[0].id});
}

// A project kept in the selection while the source's listing, cut short, did not show it comes
// with nothing of what the listing tells: its stored details stay.
TEST_F(StoreTest, AProjectKeptWithoutTheListingsDetailsKeepsTheStoredOnes) {
  Store store;
  store.addSource(source("src_a"));
  const StringMap told{{"domain", "one.example"}, {"account", "acc_1"}};
  store.setProjects("src_a", {remote("p1", "One", told)}, {});
  // The icon is added on the stored side only, so the final comparison covers details from the
  // listing and one that never came from it.
  store.updateProject(store.projects()[0].id, [](ProjectRecord& project) { project.meta["icon"] = "p1.png"; });

  store.setProjects("src_a", {remote("p1", "One")}, {});
  StringMap stored = told;
  stored["icon"] = "p1.png";
  EXPECT_EQ(Store().projects()[0].meta, stored);
}

TEST_F(StoreTest, ARepeatedExternalIdInTheSelectionIsTrackedOnce) {
  Store store;
  store.addSource(source("src_a"));
  store.setProjects("src_a", {remote("p1", "One")}, {});
  const std::string kept = store.projects()[0].id;

  // The first mention of an external id decides: p2 keeps "Two" and its later "Again" is ignored.
  // p1 is already tracked, so it also keeps its id.
  store.setProjects("src_a", {remote("p1", "One"), remote("p2", "Two"), remote("p1", "Again"), remote("p2", "Again")},
                    {});
  const auto projects = Store().projects();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].id, kept);
  EXPECT_EQ(projects[1].externalId, "p2");
  EXPECT_EQ(projects[1].name, "Two");
}

TEST_F(StoreTest, RemoveSourceReportsItsProjectsAndAnOrphanedSecret) {
  Store store;
  // Two sources of different providers point to the same secret. It becomes an orphan only when
  // the last source using it goes, so removing src_a must not report it and removing src_b must.
  store.addSource(source("src_a", Provider::ga4, "google.me@example.com"));
  store.addSource(source("src_b", Provider::firebase, "google.me@example.com"));
  store.addSource(source("src_c"));
  store.setProjects("src_a", {remote("p1", "One"), remote("p2", "Two")}, {});
  store.setProjects("src_c", {remote("p3", "Three")}, {});
  const auto projects = store.projects();

  const auto first = store.removeSource("src_a");
  EXPECT_EQ(first.projectIds, (std::vector<std::string>{projects[0].id, projects[1].id}));
  EXPECT_FALSE(first.orphanSecret.has_value());  // src_b still uses the same keyring item

  const auto second = store.removeSource("src_b");
  EXPECT_TRUE(second.projectIds.empty());
  EXPECT_EQ(second.orphanSecret, "google.me@example.com");

  Store reopened;
  ASSERT_EQ(reopened.sources().size(), 1u);
  EXPECT_EQ(reopened.sources()[0].id, "src_c");
  EXPECT_EQ(idsOf(reopened.projects()), std::vector<std::string>{projects[2].id});
}

TEST_F(StoreTest, UnknownIdsChangeAndWriteNothing) {
  // The text is laid out by hand, unlike the Store's own sorted and indented output, so even a
  // rewrite with the same content would show up in the comparison below.
  write("sources.json", R"({"projects": [], "sources": [
    {"id": "src_a", "provider": "stripe", "account": "a", "secretRef": "src.src_a", "createdAt": 1, "meta": {}}]})");
  const std::string before = text("sources.json");
  Store store;
  const auto removal = store.removeSource("src_missing");
  EXPECT_TRUE(removal.projectIds.empty());
  EXPECT_FALSE(removal.orphanSecret.has_value());
  // Counts how often a callback runs; for an unknown id it must not be called at all, since there
  // is no record to hand it.
  int calls = 0;
  store.updateSource("src_missing", [&](SourceRecord&) { ++calls; });
  store.updateProject("prj_missing", [&](ProjectRecord&) { ++calls; });
  EXPECT_EQ(calls, 0);
  // Projects of a source that is not stored would be dropped at the next start, and the file set
  // aside as damaged with them.
  try {
    store.setProjects("src_missing", {remote("p1", "One")}, {});
    FAIL() << "projects were stored for a source that is gone";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_STREQ(error.what(), "That source is gone.");
  }
  EXPECT_TRUE(store.projects().empty());
  EXPECT_EQ(text("sources.json"), before);

  // The counterpart to the cases above: the same kind of call with a known id does reach the file.
  store.updateSource("src_a", [](SourceRecord& record) { record.refreshMinutes = 60; });
  EXPECT_EQ(Store().sources()[0].refreshMinutes, 60);
}

TEST_F(StoreTest, QueriesOfDashboards) {
  Store store;
  store.addSource(source("src_a"));
  store.setProjects("src_a", {remote("p1", "On"), remote("p2", "Off")}, {});
  const std::string on = store.projects()[0].id, off = store.projects()[1].id;
  store.updateProject(off, [](ProjectRecord& project) { project.enabled = false; });

  // Of the first widget only the revenue query survives. The ones for the disabled and the unknown
  // project are left out, and so is mrr over 14d, each on its own without silencing the widget.
  // The repeated revenue query in the second widget is merged with the first, which leaves revenue
  // and orders.
  store.saveDashboard(dashboard(
      "one", Json::array({widgetWith(Json::array({queryJson(on, "revenue"), queryJson(off, "revenue"),
                                                  queryJson("prj_unknown", "revenue"), queryJson(on, "mrr", "14d")})),
                          widgetWith(Json::array({queryJson(on, "orders"), queryJson(on, "revenue")}))})));
  store.saveDashboard(dashboard("two", Json::array({widgetWith(Json::array({queryJson(on, "refunds", "today"),
                                                                            queryJson(on, "orders")}))})));
  // One query that does not decode silences its whole widget, not its neighbours.
  write("dashboards/three.json",
        dashboard("three", Json::array({widgetWith(Json::array({queryJson(on, "mrr"), {{"metric", "x"}}})),
                                        widgetWith(Json::array({queryJson(on, "arr")}))}))
            .dump());
  // The bare 1 in the widget list is not a widget, and here it costs the valid widget beside it as
  // well: no churn query comes out.
  write("dashboards/four.json", Json{{"id", "four"}, {"widgets", Json::array({widgetWith(Json::array({queryJson(on, "churn")})), 1})}}.dump());
  write("dashboards/five.json", Json{{"id", "five"}}.dump());

  Store reopened;
  // Shortens each query to metric and range, so the expectations show both which queries remain
  // and their order.
  auto keys = [&](const std::vector<std::string>& ids) {
    std::vector<std::string> result;
    for (const auto& query : reopened.queries(ids)) result.push_back(query.metric + "/" + query.range);
    return result;
  };
  EXPECT_EQ(keys({"one"}), (std::vector<std::string>{"revenue/7d", "orders/7d"}));
  // The order follows the ids as passed: "two" contributes refunds and orders, then "one" adds
  // only revenue, because its orders query is already there. An unknown id adds nothing.
  EXPECT_EQ(keys({"two", "one", "missing"}), (std::vector<std::string>{"refunds/today", "orders/7d", "revenue/7d"}));
  EXPECT_EQ(keys({"three"}), std::vector<std::string>{"arr/7d"});
  EXPECT_TRUE(keys({"four", "five", "missing"}).empty());
  EXPECT_EQ(reopened.queries({"one"})[0], (Query{on, "revenue", QueryKind::total, "7d", std::nullopt}));
}

TEST_F(StoreTest, DashboardsLoadUnderTheIdTheyHold) {
  // A dashboard is known by the id inside its file, not by the file name. The entries below fail
  // for one reason each: wrong extension, not an object, broken JSON, no id, an id that is not
  // text, and a folder where a file is expected. A leading dot alone does not exclude a file, so
  // "hidden" loads.
  write("dashboards/old-name.json", dashboard("renamed").dump());
  write("dashboards/notes.txt", dashboard("text").dump());
  write("dashboards/list.json", "[1, 2]");
  write("dashboards/broken.json", "{\"id\": ");
  write("dashboards/nameless.json", R"({"name": "No id"})");
  write("dashboards/numbered.json", R"({"id": 7})");
  write("dashboards/.hidden.json", dashboard("hidden").dump());
  fs::create_directories(file("dashboards/folder.json"));

  Store store;
  const auto dashboards = store.dashboards();
  ASSERT_EQ(dashboards.size(), 2u);
  EXPECT_EQ(dashboards.at("renamed"), dashboard("renamed"));
  EXPECT_TRUE(dashboards.contains("hidden"));

  // Deleting removes the file named after the id; the file under the other name comes back.
  store.deleteDashboard("renamed");
  EXPECT_FALSE(store.dashboards().contains("renamed"));
  EXPECT_TRUE(fs::exists(file("dashboards/old-name.json")));
  EXPECT_TRUE(Store().dashboards().contains("renamed"));

  // Saving writes renamed.json, so this time the deletion finds its file. Deleting an id that was
  // never saved must pass quietly.
  store.saveDashboard(dashboard("renamed"));
  store.deleteDashboard("renamed");
  store.deleteDashboard("never-saved");
  EXPECT_FALSE(fs::exists(file("dashboards/renamed.json")));
}

TEST_F(StoreTest, AnInvalidDashboardChangesNothing) {
  Store store;
  store.saveDashboard(dashboard("main"));
  Json broken = dashboard("main");
  // A name of 81 characters is too long, and the message reports it as missing, just like an
  // absent one.
  broken["name"] = std::string(81, 'n');
  try {
    store.saveDashboard(broken);
    FAIL() << "an invalid dashboard was saved";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_STREQ(error.what(), "This dashboard file is not valid: missing name.");
  }
  // Memory and file are checked separately, because a refused save must leave both at the earlier
  // version.
  EXPECT_EQ(store.dashboards().at("main"), dashboard("main"));
  EXPECT_EQ(Json::parse(text("dashboards/main.json")), dashboard("main"));
}

TEST_F(StoreTest, ADashboardThatCannotBeWrittenIsAnErrorAndNotKept) {
  Store store;
  // A folder in the file's place makes the write fail.
  fs::create_directories(file("dashboards/new.json/inside"));
  try {
    store.saveDashboard(dashboard("new"));
    FAIL() << "a failed write was reported as saved";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_STREQ(error.what(), "The dashboard could not be saved to disk.");
  }
  EXPECT_FALSE(store.dashboards().contains("new"));

  // A replacement that cannot be written leaves the earlier version in memory, as on disk.
  store.saveDashboard(dashboard("main"));
  // With a plain file where the folder was, no dashboard can be written at all, so replacing
  // "main" has to fail although its id is already known.
  fs::remove_all(file("dashboards"));
  write("dashboards", "a file where the folder was");
  Json changed = dashboard("main");
  changed["name"] = "Changed";
  EXPECT_THROW(store.saveDashboard(changed), MorviError);
  EXPECT_EQ(store.dashboards().at("main"), dashboard("main"));
}

TEST_F(StoreTest, DashboardIdsNeverReachOutsideTheFolder) {
  Store store;
  // Puts a real settings.json in place, the file that "../settings" would reach if an id were
  // joined to the folder unchecked.
  store.update([](Settings& settings) { settings.onboarded = true; });
  write("dashboards/escape.json", dashboard("../settings").dump());
  write("dashboards/escape2.json", dashboard("..").dump());

  Store reopened;
  EXPECT_TRUE(reopened.dashboards().empty());
  reopened.deleteDashboard("../settings");
  // This id would lead back to an existing file inside the folder, yet it is refused for its form,
  // so escape.json must survive.
  reopened.deleteDashboard("../dashboards/escape");
  reopened.deleteDashboard("");
  EXPECT_TRUE(fs::exists(file("settings.json")));
  EXPECT_TRUE(fs::exists(file("dashboards/escape.json")));
  EXPECT_THROW(reopened.saveDashboard(dashboard("../sources")), MorviError);
  EXPECT_FALSE(fs::exists(file("sources.json")));
}

TEST_F(StoreTest, NonFiniteNumbersNeverReachAStoredFile) {
  Store store;
  Json board = dashboard("main");
  // JSON cannot express NaN or infinity. An object member holding one is removed with its key, and
  // a list entry is removed without leaving a gap, so 1, infinity, 3 becomes 1, 3. The rule also
  // reaches nested objects, where "scale" goes and "gap" stays.
  board["ratio"] = std::numeric_limits<double>::quiet_NaN();
  board["targets"] = Json::array({1, std::numeric_limits<double>::infinity(), 3});
  board["layout"] = {{"scale", -std::numeric_limits<double>::infinity()}, {"gap", 0.5}};
  store.saveDashboard(board);

  Json expected = dashboard("main");
  expected["targets"] = Json::array({1, 3});
  expected["layout"] = {{"gap", 0.5}};
  // The copy in memory is cleaned as well, so what the running Store shows equals what a restart
  // would load.
  EXPECT_EQ(store.dashboards().at("main"), expected);
  EXPECT_EQ(Json::parse(text("dashboards/main.json")), expected);

  SourceRecord odd = source("src_a");
  // createdAt is required, so dropping it as in a dashboard would make the record unreadable and
  // take its project along. It is stored as 0 instead.
  odd.createdAt = std::numeric_limits<double>::quiet_NaN();
  store.addSource(odd);
  store.setProjects("src_a", {remote("p1", "One")}, {});
  const std::string stored = text("sources.json");
  EXPECT_EQ(stored.find("null"), std::string::npos);
  EXPECT_EQ(stored.find("NaN"), std::string::npos);
  // The record keeps its required key, with a value that reads, so it and its project come back.
  Store reopened;
  ASSERT_EQ(reopened.sources().size(), 1u);
  EXPECT_EQ(reopened.sources()[0].createdAt, 0);
  EXPECT_EQ(reopened.projects().size(), 1u);
  reopened.update([](Settings& settings) { settings.paused = true; });
  // This write would set the old file aside if anything in it had failed to load, so the missing
  // copy confirms that it was read in full.
  reopened.addSource(source("src_b"));
  EXPECT_FALSE(fs::exists(file("sources.json.damaged")));
}

TEST_F(StoreTest, OneDamagedRecordCostsOnlyItself) {
  // Three kinds of loss in one file: prj_bad has text where a boolean belongs, src_future names an
  // unknown provider, and prj_orphan is well formed but belongs to that unloaded source and goes
  // with it.
  const std::string original = R"({"projects": [
    {"id": "prj_good", "sourceId": "src_good", "externalId": "1", "name": "Good", "color": "#FF7A45", "enabled": true, "meta": {}},
    {"id": "prj_bad", "sourceId": "src_good", "externalId": "2", "name": "Bad", "color": "#FF7A45", "enabled": "yes", "meta": {}},
    {"id": "prj_orphan", "sourceId": "src_future", "externalId": "3", "name": "Orphan", "color": "#FF7A45", "enabled": true, "meta": {}}
  ], "sources": [
    {"id": "src_good", "provider": "stripe", "account": "a", "secretRef": "src.src_good", "createdAt": 1, "meta": {}},
    {"id": "src_future", "provider": "not-yet-known", "account": "b", "secretRef": "src.src_future", "createdAt": 2, "meta": {}}
  ]})";
  write("sources.json", original);

  Store store;
  ASSERT_EQ(store.sources().size(), 1u);
  EXPECT_EQ(store.sources()[0].id, "src_good");
  EXPECT_EQ(idsOf(store.projects()), std::vector<std::string>{"prj_good"});
  // Reading alone changes nothing on disk.
  EXPECT_EQ(text("sources.json"), original);
  EXPECT_FALSE(fs::exists(file("sources.json.damaged")));

  // This write replaces the file with only what was understood, so the original has to be copied
  // first or the unread records would be lost.
  store.addSource(source("src_new"));
  EXPECT_EQ(text("sources.json.damaged"), original);
  EXPECT_EQ(Store().sources().size(), 2u);
  // The copy is made once: later writes leave it alone.
  store.addSource(source("src_newer"));
  EXPECT_EQ(text("sources.json.damaged"), original);
}

TEST_F(StoreTest, ASourcesFileOfTheWrongShapeGivesEmptyListsAndIsKept) {
  const std::string record =
      R"({"id": "src_a", "provider": "stripe", "account": "a", "secretRef": "s", "createdAt": 1, "meta": {}})";
  // Both keys must be present and hold lists. In the "no projects key" case even a valid source
  // record is given up, because the file as a whole has the wrong shape.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"sources\": ["},
      {"empty file", ""},
      {"a list", "[]"},
      {"no projects key", R"({"sources": [)" + record + "]}"},
      {"no sources key", R"({"projects": []})"},
      {"sources not a list", R"({"projects": [], "sources": {"a": )" + record + "}}"},
  };
  for (const auto& [label, content] : cases) {
    // A new home for each case, made before its Store, so that no copy from an earlier case
    // affects the numbering.
    test::TempHome caseHome;
    test::writeText(caseHome.file("sources.json"), content);
    // The plain copy name is already taken, so the new copy has to move on to "-2" and leave the
    // older one alone.
    test::writeText(caseHome.file("sources.json.damaged"), "an older copy");
    Store store;
    EXPECT_TRUE(store.sources().empty()) << label;
    EXPECT_TRUE(store.projects().empty()) << label;
    store.addSource(source("src_b"));
    // Keeping a copy never costs an earlier one.
    EXPECT_EQ(test::readText(caseHome.file("sources.json.damaged")), "an older copy") << label;
    EXPECT_EQ(test::readText(caseHome.file("sources.json.damaged-2")), content) << label;
    EXPECT_EQ(Store().sources().size(), 1u) << label;
  }
}

TEST_F(StoreTest, ASettingsFileThatIsNotAnObjectGivesDefaultsAndIsKept) {
  write("settings.json", R"(["refreshMinutes", 10])");
  Store store;
  EXPECT_EQ(store.settings(), Settings{});
  store.update([](Settings& settings) { settings.paused = true; });
  EXPECT_EQ(text("settings.json.damaged"), R"(["refreshMinutes", 10])");
  EXPECT_TRUE(Store().settings().paused);

  // A second damaged file, at a later start, is kept beside the first.
  write("settings.json", "{ cut short");
  // A new Store is needed because the earlier one has its settings in memory and would not notice
  // the file changed behind it.
  Store later;
  later.update([](Settings& settings) { settings.paused = false; });
  EXPECT_EQ(text("settings.json.damaged"), R"(["refreshMinutes", 10])");
  EXPECT_EQ(text("settings.json.damaged-2"), "{ cut short");
  EXPECT_FALSE(Store().settings().paused);

  // Wrong field types are read leniently: nothing is damaged, nothing kept aside.
  test::TempHome other;
  test::writeText(other.file("settings.json"), R"({"refreshMinutes": "10", "batteryMultiplier": 3})");
  Store lenient;
  // The number given as text falls back to the default of 5, while the valid field next to it
  // keeps its value of 3.
  EXPECT_EQ(lenient.settings().refreshMinutes, 5);
  EXPECT_EQ(lenient.settings().batteryMultiplier, 3);
  // Only a write can trigger a copy, so the update is needed before its absence means anything.
  lenient.update([](Settings& settings) { settings.animate = false; });
  EXPECT_FALSE(fs::exists(other.file("settings.json.damaged")));
}

// Every kind of entry the program writes into the data folder.
const std::vector<std::string> kEverythingTheProgramWrites = {
    "cache.sqlite",
    "cache.sqlite-wal",
    "cache.sqlite-shm",
    "cache.sqlite-journal",
    "cache.sqlite.damaged",
    "cache.sqlite.damaged-2-wal",
    "favicons/site.png",
    "logs/morvilane.log",
    "logs/morvilane.1.log",
    "themes/dark.css",
    "images/bg-1700000000.png",
    "templates/tpl_abcdef.json",
    "prices.json",
    "sources.json.damaged",
    "sources.json.damaged-3",
    "settings.json.damaged-2",
    ".sources.json.Ab12Z9",
    ".settings.json.q1W2e3",
    "dashboards/.main.json.a1b2c3",
};

TEST_F(StoreTest, DeleteEverythingRemovesOnlyWhatTheProgramKeeps) {
  Store store;
  store.addSource(source("src_a"));
  store.update([](Settings& settings) { settings.onboarded = true; });
  store.saveDashboard(dashboard("main"));
  for (const auto& name : kEverythingTheProgramWrites) write(name, "x");
  // Four entries that must survive: an unrelated file, an unrelated folder, a copy whose suffix
  // the program does not use, and a temporary-looking name built on a file the program does not
  // have.
  write("notes.txt", "the user's own file");
  write("projects/plan.md", "the user's own folder");
  write("sources.json.bak", "the user's own copy");
  write(".notes.txt.Ab12Z9", "a name like a temporary, of no file of the program");

  store.deleteEverything();
  // The running Store must forget everything too, or its next write would bring the deleted data
  // back.
  EXPECT_TRUE(store.sources().empty());
  EXPECT_TRUE(store.projects().empty());
  EXPECT_TRUE(store.dashboards().empty());
  EXPECT_EQ(store.settings(), Settings{});

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home.path())) left.push_back(entry.path().filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".notes.txt.Ab12Z9", "notes.txt", "projects", "sources.json.bak"}));
  EXPECT_EQ(text("projects/plan.md"), "the user's own folder");

  // The next write recreates what it needs.
  store.addSource(source("src_b"));
  EXPECT_EQ(Store().sources().size(), 1u);
}

TEST_F(StoreTest, DeleteEverythingLeavesNoDataFolderBehind) {
  Store store;
  store.addSource(source("src_a"));
  store.update([](Settings& settings) { settings.onboarded = true; });
  store.saveDashboard(dashboard("main"));
  for (const auto& name : kEverythingTheProgramWrites) write(name, "x");
  // Without any entry of the user's, each subfolder and then the data folder itself can go. One
  // known file or folder left undeleted would keep the folder in place and fail the check.
  store.deleteEverything();
  EXPECT_FALSE(fs::exists(home.path()));
}

TEST_F(StoreTest, DeleteEverythingRemovesTheDataFolderOnceItIsEmpty) {
  Store store;
  store.addSource(source("src_a"));
  store.saveDashboard(dashboard("main"));
  store.deleteEverything();
  EXPECT_FALSE(fs::exists(home.path()));

  // The data folder is gone at this point, so the same Store has to create it again, together with
  // dashboards/, before it can write.
  store.saveDashboard(dashboard("again"));
  EXPECT_TRUE(fs::exists(file("dashboards/again.json")));
}

TEST_F(StoreTest, TemporariesOfInterruptedWritesAreSweptAtStart) {
  write("sources.json", R"({"projects": [], "sources": []})");
  // A temporary is named with a dot, the name of the final file, another dot and six letters or
  // digits. The examples cover the data folder and the subfolders the program writes into.
  const std::vector<std::string> stale = {".settings.json.Ab12Z9",
                                          ".sources.json.XXXXXX",
                                          "dashboards/.main.json.a1b2c3",
                                          "templates/.tpl_abcdef.json.Q9w8E7",
                                          "images/.bg-1700000000.png.zzzzzz",
                                          "favicons/.site.png.000000"};
  for (const auto& name : stale) write(name, "cut short");
  // Names the program does not make stay: the folder may be the user's.
  const std::vector<std::string> foreign = {".notes.txt.Ab12Z9", ".sources.json.bak", "sources.json.Ab12Z9",
                                            ".settings.json.Ab12Z"};
  for (const auto& name : foreign) write(name, "the user's");

  Store store;
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(file(name))) << name;
  for (const auto& name : foreign) EXPECT_EQ(text(name), "the user's") << name;
  EXPECT_TRUE(fs::exists(file("sources.json")));
}

TEST_F(StoreTest, WhatIsSavedLoadsAgain) {
  Store store;
  // Nested as deep as a dashboard may be: saved, and found again at the next start.
  Json deepest = dashboard("deep");
  Json nested = Json::array();
  // The dashboard object is level 1 and the empty array in nested is level 2, so the loop adds one
  // array for each level up to the limit. With a limit of 5 it would run three times, giving four
  // arrays inside the object.
  for (size_t level = 2; level < DashboardSchema::maxDepth; ++level) nested = Json::array({nested});
  deepest["layout"] = nested;
  ASSERT_TRUE(DashboardSchema::withinDepth(deepest));
  store.saveDashboard(deepest);
  // Indentation stops after the first levels, so depth does not multiply the file's size.
  EXPECT_LT(text("dashboards/deep.json").size(), 2 * deepest.dump().size());

  // Expects a refusal with exactly this message. ADD_FAILURE records a wrongly accepted board
  // without ending the test, so the later cases still run.
  const auto expectRefused = [&store](const Json& board, const char* message) {
    try {
      store.saveDashboard(board);
      ADD_FAILURE() << message;
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
      EXPECT_STREQ(error.what(), message);
    }
  };
  // A widget member nested 5,000 deep.
  Json tooDeep = dashboard("toodeep", Json::array({widgetWith(Json::array())}));
  Json member = Json::object();
  // Built from the inside out, and each level is moved into the next; copying instead would
  // duplicate the whole chain so far at every step.
  for (int level = 0; level < 5000; ++level) {
    Json wrapped = Json::object();
    wrapped["a"] = std::move(member);
    member = std::move(wrapped);
  }
  tooDeep["widgets"][0]["options"] = std::move(member);
  expectRefused(tooDeep, "This dashboard file is not valid: it is nested too deeply.");
  // One array more than the deepest accepted board and otherwise equal apart from the id, so the
  // pair pins down the exact limit.
  Json oneTooDeep = deepest;
  oneTooDeep["id"] = "onetoodeep";
  oneTooDeep["layout"] = Json::array({deepest["layout"]});
  expectRefused(oneTooDeep, "This dashboard file is not valid: it is nested too deeply.");
  Json largest = dashboard("largest");
  // The notes alone use up the permitted size, so the quotes and the other members push the file
  // over it.
  largest["notes"] = std::string(DashboardSchema::maxFileBytes, 'n');
  expectRefused(largest, "This dashboard file is not valid: it is too large.");
  Json large = dashboard("large");
  // Leaves 200 bytes for the id, the name, the empty widget list and the punctuation, which keeps
  // the whole file within the limit.
  large["notes"] = std::string(DashboardSchema::maxFileBytes - 200, 'n');
  store.saveDashboard(large);

  Store reopened;
  EXPECT_EQ(reopened.dashboards(), store.dashboards());
  // Only "deep" and "large" were accepted; the refused boards must be neither in memory nor on
  // disk.
  EXPECT_EQ(reopened.dashboards().size(), 2u);
  for (const char* name : {"toodeep", "onetoodeep", "largest"}) {
    EXPECT_FALSE(fs::exists(file(std::string("dashboards/") + name + ".json"))) << name;
  }

  // Files beyond those limits, made by hand, are left out as saving would have refused them.
  write("dashboards/toodeep.json", oneTooDeep.dump());
  write("dashboards/largest.json", largest.dump());
  EXPECT_EQ(Store().dashboards().size(), 2u);
}

TEST_F(StoreTest, DashboardsSharingAnIdLoadInAFixedOrder) {
  // The file named after its id is the one saving writes: it wins over any other, whatever the
  // folder's order; among other files the last by name wins.
  for (const char* name : {"a", "c", "e", "g", "i", "k", "mainz", "o", "q", "s", "u", "w", "y"}) {
    Json copy = dashboard("main");
    copy["name"] = std::string("Copy ") + name;
    write(std::string("dashboards/") + name + ".json", copy.dump());
    Json other = dashboard("other");
    other["name"] = std::string("Other ") + name;
    write(std::string("dashboards/other-") + name + ".json", other.dump());
  }
  Json own = dashboard("main");
  own["name"] = "Own";
  write("dashboards/main.json", own.dump());

  const auto loaded = Store().dashboards();
  EXPECT_EQ(loaded.at("main")["name"], "Own");
  // No file is called other.json, so none has precedence and the last name in order, other-y.json,
  // decides.
  EXPECT_EQ(loaded.at("other")["name"], "Other y");
}

TEST_F(StoreTest, TheDataFolderIsTheUsersAlone) {
  // With this mask new files would normally come out as 0644 and folders as 0755, so the private
  // modes checked below must be set by the Store itself. The mask belongs to the whole process and
  // is put back before the checks.
  const mode_t previousMask = ::umask(022);
  // A folder and files of an earlier run, open to everyone, are tightened at start.
  for (const char* name : {"sources.json", "themes/dark.css", "logs/morvilane.log", "sources.json.damaged"}) {
    write(name, "x");
    fs::permissions(file(name), fs::perms(0644));
  }
  // The empty name stands for the data folder itself.
  for (const char* folder : {"", "themes", "logs"}) fs::permissions(file(folder), fs::perms(0755));
  write("shared.txt", "the user's own file");
  fs::permissions(file("shared.txt"), fs::perms(0644));

  Store store;
  store.update([](Settings& settings) { settings.paused = true; });
  store.saveDashboard(dashboard("main"));
  ::umask(previousMask);

  EXPECT_EQ(test::modeOf(home.path()), 0700u);
  for (const char* folder : {"dashboards", "themes", "images", "logs"}) {
    EXPECT_EQ(test::modeOf(file(folder)), 0700u) << folder;
  }
  // Mixes files that existed with open permissions and files written just now, because both have
  // to end up readable by their owner only.
  for (const char* name : {"sources.json.damaged", "settings.json", "dashboards/main.json", "themes/dark.css",
                           "logs/morvilane.log"}) {
    EXPECT_EQ(test::modeOf(file(name)), 0600u) << name;
  }
  // A file the program does not know keeps the permissions its owner gave it, even inside the data
  // folder.
  EXPECT_EQ(test::modeOf(file("shared.txt")), 0644u);

  // A new data folder is made private from the start.
  const fs::path fresh = home.path() / "nested" / "data";
  setenv("MORVI_HOME", fresh.c_str(), 1);
  Store other;
  EXPECT_EQ(test::modeOf(fresh), 0700u);
  EXPECT_EQ(test::modeOf(fresh / "dashboards"), 0700u);
}

TEST_F(StoreTest, ConcurrentChangesAreAllKept) {
  Store store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 3; ++i) {
        // Thread and round number make each id unique, so no add replaces another and a missing
        // record can only mean a lost update.
        const std::string id = "src_" + std::to_string(t) + "_" + std::to_string(i);
        store.addSource(source(id));
        // The source must already be stored, or this call throws, and an exception leaving a
        // thread function ends the whole program. Adding it first in the same thread guarantees
        // that.
        store.setProjects(id, {remote("p", "Project")}, {});
        // Reads and writes the value in one callback. If two callbacks could overlap or start from
        // an old copy, increments would be lost.
        store.update([](Settings& settings) { ++settings.batteryMultiplier; });
        EXPECT_FALSE(store.sources().empty());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Four threads with three rounds each give 12 sources with one project apiece. The multiplier
  // starts at its default of 2 and is raised 12 times, which makes 14. Reading through a new Store
  // shows that the last write to each file held everything.
  Store reopened;
  EXPECT_EQ(reopened.sources().size(), 12u);
  EXPECT_EQ(reopened.projects().size(), 12u);
  EXPECT_EQ(reopened.settings().batteryMultiplier, 14);
}

}  // namespace
}  // namespace morvi
