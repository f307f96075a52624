/*
 * Checks listing, choosing and removing a source's projects, and deleting all data. The tests
 * build sources with stored results, call the engine, and then compare the places a change must
 * reach: the store, the keyring, the cache, the results in memory and the published snapshots. A
 * removal has to clear what belongs to the removed source or project in each of them without
 * touching its neighbours. Work on the pool may still write, so some tests wait for it to become
 * idle before they look.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/answer_check.h"
#include "core/support/log.h"
#include "core/support/paths.h"
#include "engine_fixture.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

class EngineProjects : public test::EngineFixture {
 protected:
  test::ScriptedConnector& stripe() { return connector(Provider::stripe); }
  bool hasItem(const std::string& ref) { return Keychain::get(ref).has_value(); }
};

TEST_F(EngineProjects, ListingAGoneSourceFailsWithoutAskingTheConnector) {
  try {
    engine->listProjects("src_gone");
    FAIL() << "no error";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), "That source is gone.");
  }
  // The missing source is noticed before the connector is involved, so no listing was made with
  // absent secrets.
  EXPECT_TRUE(stripe().listings().empty());
}

TEST_F(EngineProjects, ListingReadsTheSecretsAndStoresNothing) {
  // A key of its own shows that the secrets came from this source's item.
  addSource("src_a", Provider::stripe, std::nullopt, {{"key", "k9"}});
  stripe().setListing({{"p", "P", "", {}}});
  const auto before = store->projects();
  EXPECT_EQ(engine->listProjects("src_a").projects.size(), 1u);
  EXPECT_EQ(stripe().listings(), (std::vector<StringMap>{{{"key", "k9"}}}));
  EXPECT_EQ(store->projects(), before);

  // The connector's error reaches the caller of listProjects; it does not turn into an empty
  // listing.
  stripe().failListing(std::make_exception_ptr(MorviError(Kind::auth, "Key revoked.")));
  EXPECT_THROW(engine->listProjects("src_a"), MorviError);
}

TEST_F(EngineProjects, ListedNamesArriveCut) {
  addSource("src_a", Provider::stripe, std::nullopt, {{"key", "k9"}});
  stripe().setListing({{"acct_1", std::string(200'000, 'n'), std::string(200'000, 'd'), {}}});
  const auto listed = engine->listProjects("src_a").projects;
  ASSERT_EQ(listed.size(), 1u);
  // The limit counts the ellipsis as a character: with a limit of 5, four letters and the ellipsis
  // would remain. It is counted in characters, since the ellipsis alone takes three bytes in
  // UTF-8.
  EXPECT_EQ(listed[0].name, std::string(AnswerCheck::kNameCharacters - 1, 'n') + "\u2026");
  EXPECT_EQ(listed[0].detail, std::string(AnswerCheck::kLabelCharacters - 1, 'd') + "\u2026");
}

TEST_F(EngineProjects, AListingCutShortCarriesItsNoteToTheConnectFlowToo) {
  addSource("src_a", Provider::stripe, std::nullopt, {{"key", "k9"}});
  stripe().setListing({{"p", "P", "", {}}});
  EXPECT_EQ(engine->listProjects("src_a").note, "");

  // A connector may report more than one cut during a listing; the texts are joined in the order
  // given, with a space between them.
  stripe().duringListing([](const FetchContext& ctx) {
    ctx.listingCut("Shows the first 500 of 1,234 zones.");
    ctx.listingCut("Shows the first 100 accounts; there are more.");
  });
  const ProjectListing listing = engine->listProjects("src_a");
  EXPECT_EQ(listing.projects.size(), 1u);
  EXPECT_EQ(listing.note,
            "Shows the first 500 of 1,234 zones. Shows the first 100 accounts; there are more.");

  // Replaces the earlier hook, so the listing inside connect reports a single cut.
  stripe().duringListing(
      [](const FetchContext& ctx) { ctx.listingCut("Shows the first 500 of 1,234 zones."); });
  stripe().setConnected({"acct_1", {{"key", "sk_live"}}, {}, "Token reads 50 or more zones."});
  const auto pending = engine->connect(Provider::stripe, {{"key", "sk_live"}});
  // The connector's own note and the note about the cut listing stay in separate fields, so
  // neither hides the other.
  EXPECT_EQ(pending.note, "Token reads 50 or more zones.");
  EXPECT_EQ(pending.listNote, "Shows the first 500 of 1,234 zones.");
}

TEST_F(EngineProjects, ListingWithTheKeyringLockedSaysSoWithoutAskingTheConnector) {
  addSource("src_a");
  // The item exists but cannot be read. Listing with empty secrets instead would show up as a
  // rejected key.
  secrets->setUnavailable(5);
  const auto error = test::thrownError([&] { engine->listProjects("src_a"); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), Keychain::unavailableMessage);
  EXPECT_TRUE(stripe().listings().empty());
}

TEST_F(EngineProjects, SettingProjectsForgetsExactlyTheDroppedOnes) {
  addSource("src_a");
  const auto kept = track("src_a", {"p1", "p2"});
  show({query(kept[0].id), query(kept[1].id)});
  ASSERT_EQ(cache->loadResults().size(), 2u);

  // Choosing the same projects again must keep their records and ids, because the results are
  // stored under keys made from those ids.
  engine->setProjects("src_a", {{"p1", "P1", "", {}}, {"p2", "P2", "", {}}}, {});
  pool->waitIdle();
  EXPECT_EQ(store->projects(), kept);
  EXPECT_EQ(cache->loadResults().size(), 2u);

  // Here p2 goes, p3 comes and p1 stays. The results of kept[1], which is p2, must vanish from
  // memory and from the cache, while those of kept[0] remain in both.
  engine->setProjects("src_a", {{"p1", "P1", "", {}}, {"p3", "P3", "", {}}}, {{"p3", "Third"}});
  // The change may start readings in the background, and a late one must not restore a dropped
  // result after the check.
  pool->waitIdle();
  EXPECT_TRUE(engine->result(query(kept[0].id).key()));
  EXPECT_FALSE(engine->result(query(kept[1].id).key()));
  EXPECT_EQ(cache->loadResults().count(query(kept[1].id).key()), 0u);
  EXPECT_EQ(cache->loadResults().count(query(kept[0].id).key()), 1u);
  // With p2 gone, p3 takes index 1. Its name comes from the names passed along, which win over the
  // listed "P3".
  EXPECT_EQ(store->projects()[1].name, "Third");
}

TEST_F(EngineProjects, SettingProjectsOfAGoneSourceIsRefused) {
  addSource("src_a");
  const auto kept = track("src_a", {"p1"});
  // Comparing the file's text shows that the refusal came before anything was written.
  const std::string before = test::readText(home.file("sources.json"));
  try {
    engine->setProjects("src_gone", {{"p1", "P1", "", {}}}, {});
    FAIL() << "no error";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), "That source is gone.");
  }
  EXPECT_EQ(store->projects(), kept);
  EXPECT_EQ(test::readText(home.file("sources.json")), before);
}

TEST_F(EngineProjects, RemovingASourceClearsItsResultsEntriesAndOwnItem) {
  addSource("src_a");
  addSource("src_b");
  // Both sources have a project with the external id "p". Only the project ids tell their results
  // apart, so clearing by external id would hit src_b too.
  const auto a = track("src_a", {"p"}).front();
  const auto b = track("src_b", {"p"}).front();
  show({query(a.id), query(b.id)});
  // Gives src_a a back-off and a failed status besides its results, so that the end of the test
  // can show that removal cleared these as well.
  stripe().answerAll(test::throwing(Kind::rateLimited, "Slow down."));
  engine->refreshNow("manual", "src_a");
  // Drops the snapshots recorded so far, so that the count below covers the removal alone.
  forget();

  engine->removeSource("src_a");
  EXPECT_FALSE(engine->result(query(a.id).key()));
  EXPECT_TRUE(engine->result(query(b.id).key()));
  EXPECT_EQ(cache->loadResults().count(query(a.id).key()), 0u);
  EXPECT_FALSE(hasItem("src.src_a"));
  EXPECT_TRUE(hasItem("src.src_b"));
  ASSERT_EQ(snapshots().size(), 1u);
  EXPECT_EQ(snapshots()[0]->sources.count("src_a"), 0u);

  // Back under the same id, it starts from nothing: no status, last fetch or back-off.
  addSource("src_a");
  const auto shown = status("src_a");
  EXPECT_EQ(shown.state, "pending");
  EXPECT_FALSE(shown.lastFetch);
  EXPECT_FALSE(shown.limitedUntil);
}

TEST_F(EngineProjects, SharedAccountItemGoesWithItsLastSource) {
  addSource("src_ga", Provider::ga4, "google.me@example.com");
  addSource("src_gsc", Provider::gsc, "google.me@example.com");
  addSource("src_local", Provider::claude, "");
  // An item of another account must survive although no source refers to it; removal deletes the
  // item of the removed source, not whatever is unused.
  Keychain::set("google.other@example.com", {{"access_token", "x"}});

  engine->removeSource("src_ga");
  EXPECT_TRUE(hasItem("google.me@example.com"));
  // Does not share the account's item, so its removal must not count as that of the account's last
  // source.
  engine->removeSource("src_local");
  EXPECT_TRUE(hasItem("google.me@example.com"));
  engine->removeSource("src_gsc");
  EXPECT_FALSE(hasItem("google.me@example.com"));
  EXPECT_TRUE(hasItem("google.other@example.com"));
}

TEST_F(EngineProjects, RemovingAnUnknownIdChangesNothingButPublishes) {
  addSource("src_a");
  // Removal of an id that is already gone is not an error, so repeating it does no harm; handlers
  // still get a snapshot.
  engine->removeSource("src_nope");
  EXPECT_EQ(store->sources().size(), 1u);
  EXPECT_TRUE(hasItem("src.src_a"));
  EXPECT_EQ(snapshots().size(), 1u);
}

TEST_F(EngineProjects, DeletingAllDataErasesCredentialsFilesCacheAndMemory) {
  addSource("src_ga", Provider::ga4, "google.me@example.com");
  addSource("src_gsc", Provider::gsc, "google.me@example.com");
  addSource("src_key");
  const auto key = track("src_key", {"p"}).front();
  show({query(key.id)});
  // This item belongs to no source. It is the one credential here that has to survive the
  // deletion.
  Keychain::set("google.client", {{"secret", "own"}});
  // Adds a result for a query that is not shown, so the cache holds more than the visible ones
  // need.
  engine->fetch({query(key.id, "revenue", "30d")});
  ASSERT_TRUE(std::filesystem::exists(home.file("sources.json")));
  // Besides ordinary files, the list has a damaged copy and a temporary file next to sources.json,
  // which a deletion by known names could miss.
  for (const char* name :
       {"templates/tpl_abcdef.json", "prices.json", "images/bg-1.png", "favicons/site.png", "themes/dark.css",
        "logs/morvilane.log", "sources.json.damaged", ".sources.json.Ab12Z9"}) {
    test::writeText(home.file(name), "x");
  }
  forget();
  // Lines still on their way to the log would bring its folder back.
  Log::flush();

  engine->deleteAllData();
  // The data folder is gone, and stays gone until something is stored again.
  EXPECT_FALSE(std::filesystem::exists(home.path()));
  // Reading through the old cache object must not create the folder again, which is why its
  // absence is checked once more afterwards.
  EXPECT_TRUE(cache->loadResults().empty());
  EXPECT_FALSE(std::filesystem::exists(home.path()));

  EXPECT_FALSE(hasItem("google.me@example.com"));
  EXPECT_FALSE(hasItem("src.src_key"));
  EXPECT_TRUE(hasItem("google.client"));
  EXPECT_FALSE(std::filesystem::exists(home.file("sources.json")));
  EXPECT_FALSE(std::filesystem::exists(home.file("dashboards")));
  EXPECT_TRUE(store->sources().empty());
  // One snapshot, already empty: handlers must not see a state in which the sources are gone but
  // their results remain.
  ASSERT_EQ(snapshots().size(), 1u);
  EXPECT_TRUE(snapshots()[0]->results.empty());
  EXPECT_TRUE(snapshots()[0]->sources.empty());
  EXPECT_TRUE(cache->loadResults().empty());
}

TEST_F(EngineProjects, DeletingAllDataClosesTheCacheForGoodAndOpensANewOne) {
  addSource("src_a");
  const auto before = track("src_a", {"p"}).front();
  show({query(before.id)});
  engine->deleteAllData();
  // Whoever still holds the old cache finds it closed, so a late write through it cannot bring
  // deleted data back.
  EXPECT_FALSE(cache->isOpen());

  // The engine's cache writes reach the new file on disk, as a later start would read it.
  addSource("src_b");
  const auto after = track("src_b", {"p"}).front();
  show({query(after.id)});
  Cache reader(Paths::cache());
  const auto stored = reader.loadResults();
  // Only the result stored after the deletion is there; a second one would mean that the earlier
  // result had been carried over into the new file.
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.count(query(after.id).key()), 1u);
}

TEST_F(EngineProjects, SettingsChangePublishesOnlyWithAHandler) {
  engine->settingsChanged();
  EXPECT_EQ(snapshots().size(), 1u);
  // Without a handler the call must do nothing rather than invoke an empty callback; the snapshot
  // count stays at one.
  engine->setHandler(nullptr);
  engine->settingsChanged();
  EXPECT_EQ(snapshots().size(), 1u);
}

}  // namespace
}  // namespace morvi
