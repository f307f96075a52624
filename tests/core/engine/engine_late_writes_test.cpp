/*
 * Checks what becomes of the writes a fetch or listing makes after its source was removed, all
 * data were deleted or its tokens were replaced. A gate holds the connector inside its call while
 * the test changes the state, then lets it go on to save secrets and write to the cache. Such late
 * writes must not bring back what was deleted or overwrite newer tokens, while a renewal for a
 * source that is still current has to be saved.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/support/paths.h"
#include "engine_fixture.h"

namespace morvi {
namespace {

using test::Gate;

// A fetch that, once let through, does what a connector may do at its end: keep a renewed token
// and its own state in the cache.
test::Answer renewingAfter(std::shared_ptr<Gate> gate) {
  // The lambda shares ownership of the gate, so the gate lives as long as the connector may still
  // use this answer.
  return [gate](const ProjectRecord& project, const std::vector<Query>& queries, const FetchContext& ctx) {
    gate->pass();
    // The writes come after the gate on purpose: they use the context the fetch got at its start,
    // when its source still existed.
    ctx.saveSecrets({{"key", "renewed"}});
    ctx.cache->setKV("cursor", "late");
    ctx.cache->setDaily(project.id, "revenue", "2023-11-14", 3);
    return test::answerValue(9)(project, queries, ctx);
  };
}

enum class Ending { removeSource, deleteAllData };

class EngineLateWrites : public test::EngineFixture {
 protected:
  // Runs a manual refresh of the source, ends it with the ending while its fetch waits, then lets
  // the fetch finish.
  void fetchAcross(const std::string& sourceId, Provider provider, const std::function<void()>& ending) {
    const auto gate = std::make_shared<Gate>();
    connector(provider).answerAll(renewingAfter(gate));
    // The refresh blocks until the fetch is done, so it needs a thread of its own while the test
    // thread runs the ending.
    std::jthread run([&] { engine->refreshNow("manual", sourceId); });
    // Without this wait the ending could come first; the refresh would then find no source and the
    // late write would not be tried at all.
    gate->waitArrived();
    ending();
    gate->open();
    // Once the thread is joined the late writes have been attempted, so the caller can check for
    // their absence without polling.
    run.join();
  }
};

class EngineLateWritesEnding : public EngineLateWrites, public ::testing::WithParamInterface<Ending> {
 protected:
  std::function<void()> ending() {
    if (GetParam() == Ending::removeSource) return [this] { engine->removeSource("src_a"); };
    return [this] { engine->deleteAllData(); };
  }
};

TEST_P(EngineLateWritesEnding, RenewalOfAFetchEndingAfterItsSourceWentIsNotSaved) {
  addSource("src_a");
  show({query(track("src_a", {"p"}).front().id)});
  fetchAcross("src_a", Provider::stripe, ending());
  // Saving the renewal would create the item again after the ending had deleted it, leaving a
  // credential that no source owns.
  EXPECT_FALSE(Keychain::get("src.src_a"));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineLateWritesEnding, ::testing::Values(Ending::removeSource, Ending::deleteAllData),
                         [](const auto& info) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return std::string(info.param == Ending::removeSource ? "RemoveSource" : "DeleteAllData");
                         });

TEST_F(EngineLateWrites, CacheWritesOfAFetchEndingAfterAllDataWereDeletedReachNothing) {
  addSource("src_a");
  const auto project = track("src_a", {"p"}).front();
  show({query(project.id)});
  fetchAcross("src_a", Provider::stripe, [this] { engine->deleteAllData(); });

  // A second cache opened on the same path sees what a later start would find on disk, not what
  // the engine has in memory.
  Cache reader(Paths::cache());
  EXPECT_EQ(reader.kv("cursor"), std::nullopt);
  EXPECT_TRUE(reader.daily(project.id, "revenue", "2023-11-14", "2023-11-14").empty());
  EXPECT_TRUE(reader.loadResults().empty());
}

TEST_F(EngineLateWrites, RenewalOfARemovedSourceLeavesTheAccountItemOfTheOthersAsItWas) {
  const StringMap tokens{{"access_token", "current"}};
  // The item outlives src_ga because src_gsc uses it too, so the item's presence does not show
  // that the renewal may be saved; the source itself must still exist.
  addSource("src_ga", Provider::ga4, "google.me@example.com", tokens);
  addSource("src_gsc", Provider::gsc, "google.me@example.com", tokens);
  show({query(track("src_ga", {"p"}).front().id)});
  fetchAcross("src_ga", Provider::ga4, [this] { engine->removeSource("src_ga"); });
  EXPECT_EQ(Keychain::get("google.me@example.com"), tokens);
}

// A sign-in that replaced the account's tokens while a fetch with the old ones was on its way is
// not undone by that fetch renewing (or marking refused) the tokens it started with; a fetch that
// renews twice keeps its second renewal.
TEST_F(EngineLateWrites, RenewalOfTokensASignInReplacedMeanwhileIsNotSaved) {
  const StringMap old{{"access_token", "old"}, {"refresh_token", "r_old"}};
  const StringMap signedIn{{"access_token", "new"},
                           {"refresh_token", "r_new"},
                           {"scopes", "https://www.googleapis.com/auth/analytics.readonly"}};
  addSource("src_ga", Provider::ga4, "google.me@example.com", old);
  show({query(track("src_ga", {"p"}).front().id)});
  // Stands in for the sign-in: it changes the item while the fetch still holds the old tokens, so
  // the late renewal no longer matches what is stored.
  fetchAcross("src_ga", Provider::ga4, [&] { Keychain::set("google.me@example.com", signedIn); });
  EXPECT_EQ(Keychain::get("google.me@example.com"), signedIn);

  connector(Provider::ga4).answerAll([](const ProjectRecord& project, const std::vector<Query>& queries,
                                        const FetchContext& ctx) {
    ctx.saveSecrets({{"access_token", "first"}, {"refresh_token", "r_new"}});
    // After the first save the item holds "first", no longer the tokens the fetch began with.
    // Comparing with the starting tokens alone would reject this second renewal as outdated.
    ctx.saveSecrets({{"access_token", "second"}, {"refresh_token", "r_new"}});
    return test::answerValue(9)(project, queries, ctx);
  });
  engine->refreshNow("manual", "src_ga");
  // A renewal replaces the whole item: the scopes entry is gone because the maps saved above did
  // not contain it.
  EXPECT_EQ(Keychain::get("google.me@example.com"),
            (StringMap{{"access_token", "second"}, {"refresh_token", "r_new"}}));
}

TEST_F(EngineLateWrites, RenewalDuringAListingIsSavedUnlessTheSourceWentMeanwhile) {
  addSource("src_a");
  auto& stripe = connector(Provider::stripe);
  // With no gate the renewal happens while the source exists, which shows that listings can save
  // at all; the second half would prove little without it.
  stripe.duringListing([](const FetchContext& ctx) { ctx.saveSecrets({{"key", "renewed"}}); });
  engine->listProjects("src_a");
  EXPECT_EQ(Keychain::get("src.src_a"), (StringMap{{"key", "renewed"}}));

  const auto gate = std::make_shared<Gate>();
  stripe.duringListing([gate](const FetchContext& ctx) {
    gate->pass();
    ctx.saveSecrets({{"key", "late"}});
  });
  std::jthread listing([&] { engine->listProjects("src_a"); });
  gate->waitArrived();
  // Deletes the item while the listing waits, so the save that follows would have to create it
  // anew.
  engine->removeSource("src_a");
  gate->open();
  listing.join();
  EXPECT_FALSE(Keychain::get("src.src_a"));
}

}  // namespace
}  // namespace morvi
