#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <thread>

#include "core/engine/answer_check.h"
#include "core/support/keychain.h"
#include "core/support/log.h"
#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::Gate;
using test::ScriptedConnector;
using test::throwing;
using test::throwingOther;
using test::waitingAt;
using Kind = MorviError::Kind;

constexpr const char* kMissing = "The saved credential is missing. Connect this source again.";

// One stripe source "src_a" with two projects "p1" and "p2", both shown.
class EngineFetch : public test::EngineFixture {
 protected:
  EngineFetch() {
    addSource("src_a");
    projects = track("src_a", {"p1", "p2"});
    q1 = query(projects[0].id);
    q2 = query(projects[1].id);
    // Shown without results: the fetch that showing starts answers nothing.
    stripe().answerAll([](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) { return test::Results{}; });
    show({q1, q2});
    stripe().answerAll(answerValue(1));
  }

  ScriptedConnector& stripe() { return connector(Provider::stripe); }
  void refresh() { engine->refreshNow("manual", std::nullopt); }
  QueryResult shown(const Query& q) { return *engine->result(q.key()); }
  std::string logText() {
    Log::flush();
    return test::readText(Log::url());
  }

  std::vector<ProjectRecord> projects;
  Query q1, q2;
};

TEST_F(EngineFetch, SuccessStoresResultsInMemoryAndCacheAndLogsOnce) {
  // Each project's answer takes 0.61725 s on the engine's clock.
  stripe().answerAll([this](const ProjectRecord& project, const std::vector<Query>& queries, const FetchContext& ctx) {
    now = now + 0.61725;
    return answerValue(12)(project, queries, ctx);
  });
  now = kStart + 10;
  refresh();
  EXPECT_EQ(shown(q1).value, 12);
  EXPECT_EQ(shown(q1).asOf, kStart + 10);
  EXPECT_EQ(cache->loadResults().at(q2.key()).value, 12);
  EXPECT_EQ(status("src_a").state, "ok");
  EXPECT_NE(logText().find("Z fetch stripe: ok, 2 results in 1234 ms\n"), std::string::npos);
}

// Sources that end together share their cache writes: every one's results still get there, and a
// failed source's stale copies still stay out.
TEST_F(EngineFetch, SourcesEndingTogetherAllReachTheCache) {
  constexpr int kTogether = 4;  // within the pool's four threads and the run's own
  std::vector<Query> queries{q1, q2};
  std::vector<std::string> externalIds;
  for (int i = 0; i < kTogether; ++i) {
    const std::string id = "src_" + std::to_string(i);
    addSource(id);
    externalIds.push_back("x" + std::to_string(i));
    queries.push_back(query(track(id, {externalIds.back()}).front().id));
  }
  stripe().answerAll([](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) { return test::Results{}; });
  show(queries);
  stripe().answerAll(answerValue(1));
  refresh();  // good values, which src_a's failure below leaves stale

  const auto together = std::make_shared<std::latch>(kTogether);
  stripe().answerAll(throwing(Kind::provider, "Down for maintenance."));
  for (int i = 0; i < kTogether; ++i) {
    stripe().answer(externalIds[static_cast<size_t>(i)],
                    [together, i](const ProjectRecord& project, const std::vector<Query>& asked, const FetchContext& ctx) {
                      together->arrive_and_wait();
                      return answerValue(100 + i)(project, asked, ctx);
                    });
  }
  now = kStart + 60;
  refresh();

  const auto cached = cache->loadResults();
  for (size_t i = 2; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i].key());
    ASSERT_TRUE(cached.contains(queries[i].key()));
    EXPECT_EQ(cached.at(queries[i].key()).value, 100 + static_cast<double>(i - 2));
    EXPECT_EQ(cached.at(queries[i].key()).asOf, kStart + 60);
  }
  EXPECT_TRUE(shown(q1).stale.value_or(false));
  EXPECT_EQ(cached.at(q1.key()).value, 1);
  EXPECT_EQ(cached.at(q1.key()).stale, std::nullopt);
}

TEST_F(EngineFetch, MissingCredentialFailsEveryQueryWithoutLogging) {
  refresh();  // q1 and q2 hold good results now
  Keychain::remove("src.src_a");
  const auto before = logText();
  now = kStart + 400;
  refresh();

  for (const auto& q : {q1, q2}) {
    EXPECT_EQ(shown(q).stale, true);
    EXPECT_EQ(shown(q).error, kMissing);
    EXPECT_EQ(shown(q).value, 1);
  }
  EXPECT_EQ(status("src_a").state, "error");
  EXPECT_EQ(status("src_a").message, kMissing);
  EXPECT_EQ(logText(), before);

  Keychain::set("src.src_a", {{"key", "k2"}});
  now = kStart + 800;
  refresh();  // no longer in flight: fetched again
  EXPECT_EQ(status("src_a").state, "ok");
  EXPECT_EQ(stripe().calls().back().secrets.at("key"), "k2");
}

TEST_F(EngineFetch, LockedKeyringSaysSoInsteadOfMissing) {
  secrets->setUnavailable(5);
  refresh();
  const std::string message(Keychain::unavailableMessage);
  EXPECT_EQ(status("src_a").state, "error");
  EXPECT_EQ(status("src_a").message, message);
  EXPECT_EQ(shown(q1).status, "error");
  EXPECT_EQ(shown(q1).error, message);
  EXPECT_TRUE(stripe().calls().empty());
}

TEST_F(EngineFetch, LocalSourcesNeverReadTheKeyring) {
  addSource("src_local", Provider::claude, "");
  const auto local = track("src_local", {"all"}).front();
  show({query(local.id)});
  secrets->setUnavailable(5);
  engine->refreshNow("manual", "src_local");
  const auto calls = connector(Provider::claude).calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].secrets.empty());
  EXPECT_EQ(status("src_local").state, "ok");
}

TEST_F(EngineFetch, ProviderErrorOfOneProjectLeavesTheOthers) {
  stripe().answer("p1", throwing(Kind::provider, "Project archived."));
  stripe().answer("p2", answerValue(3));
  refresh();

  EXPECT_EQ(shown(q1).status, "error");
  EXPECT_EQ(shown(q1).error, "Project archived.");
  EXPECT_EQ(shown(q1).asOf, kStart);
  EXPECT_EQ(shown(q2).value, 3);
  EXPECT_EQ(status("src_a").state, "error");
  EXPECT_EQ(status("src_a").message, "Project archived.");
  EXPECT_NE(logText().find("fetch stripe: provider after 0 ms"), std::string::npos);
}

TEST_F(EngineFetch, WholeSourceFailureStopsAtOnceAndCoversEveryProject) {
  refresh();
  stripe().forgetCalls();
  stripe().answer("p1", throwing(Kind::rateLimited, "Too many requests."));
  now = kStart + 10;
  refresh();

  EXPECT_EQ(stripe().calls().size(), 1u);  // p2 never asked
  for (const auto& q : {q1, q2}) {
    EXPECT_EQ(shown(q).stale, true);
    EXPECT_EQ(shown(q).error, "Too many requests.");
    EXPECT_EQ(shown(q).asOf, kStart);
  }
  EXPECT_EQ(status("src_a").state, "limited");
  EXPECT_EQ(status("src_a").limitedUntil, kStart + 10 + 900);
}

TEST_F(EngineFetch, LaterWholeSourceFailureWinsOverAProjectFailure) {
  stripe().answer("p1", throwing(Kind::invalid, "Bad metric."));
  stripe().answer("p2", throwing(Kind::network, "No connection to api.stripe.com."));
  refresh();
  EXPECT_EQ(status("src_a").state, "offline");
  EXPECT_EQ(status("src_a").message, "No connection to api.stripe.com.");
  EXPECT_EQ(shown(q1).error, "Bad metric.");  // answered before the network failure
  EXPECT_EQ(shown(q2).error, "No connection to api.stripe.com.");
}

TEST_F(EngineFetch, UnexpectedErrorMarksItsProjectButNotTheSource) {
  stripe().answer("p1", throwingOther());
  refresh();
  EXPECT_EQ(shown(q1).error, "Something went wrong reading this source.");
  EXPECT_EQ(shown(q2).value, 1);
  EXPECT_EQ(status("src_a").state, "ok");
  EXPECT_NE(logText().find("fetch stripe: ok, 2 results in 0 ms"), std::string::npos);
}

TEST_F(EngineFetch, ProviderTextsThatEchoTheSourcesSecretsAreMaskedInStatusesAndResults) {
  Keychain::set("src.src_a", {{"key", "sk_live_0123456789"}, {"mode", "live"}});
  stripe().answer("p1",
                  throwing(Kind::provider, "Stripe answered 400: No such key sk_live_0123456789 (live)"));
  stripe().answer("p2", [](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext&) {
    return test::Results{{queries[0].key(), QueryResult::failed("Key sk_live_0123456789 cannot read this.",
                                                                MetricUnit::count)}};
  });
  refresh();
  EXPECT_EQ(shown(q1).error, "Stripe answered 400: No such key •••••••• (live)");
  EXPECT_EQ(status("src_a").message, "Stripe answered 400: No such key •••••••• (live)");
  EXPECT_EQ(shown(q2).error, "Key •••••••• cannot read this.");

  stripe().answer("p1", throwing(Kind::auth, "Stripe refused the credentials: sk_live_0123456789"));
  refresh();
  EXPECT_EQ(status("src_a").message, "Stripe refused the credentials: ••••••••");
  for (const auto& q : {q1, q2}) EXPECT_EQ(shown(q).error, "Stripe refused the credentials: ••••••••");
}

// Whatever a connector answers passes the answer check before anything shows or keeps it.
TEST_F(EngineFetch, AnswersPassTheAnswerCheckBeforeTheyAreKept) {
  stripe().answer("p1", answerValue(5e15));
  stripe().answer("p2", [](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext& ctx) {
    QueryResult answer = test::okResult(120, ctx.now);
    answer.currency = "eur";
    answer.note = std::string(200'000, 'n');
    return test::Results{{queries[0].key(), answer}};
  });
  refresh();
  EXPECT_EQ(shown(q1).status, "error");
  EXPECT_EQ(shown(q1).error, "stripe sent a figure for Revenue that cannot be right.");
  EXPECT_EQ(status("src_a").message, "stripe sent a figure for Revenue that cannot be right.");
  EXPECT_FALSE(cache->loadResults().contains(q1.key()));
  EXPECT_EQ(shown(q2).value, 120);
  EXPECT_EQ(shown(q2).currency, "EUR");
  EXPECT_EQ(shown(q2).note->size(), AnswerCheck::kNoteCharacters + 2);  // 399 letters and "…"
  EXPECT_EQ(cache->loadResults().at(q2.key()).note, shown(q2).note);
}

// A thrown failure can carry a whole reply (an error a service sent with a 200): the cards and the
// status show it cut like any answer's text, the stale figure kept beside it.
TEST_F(EngineFetch, AThrownFailureIsCutOnTheCardsAndTheStatus) {
  refresh();
  const std::string reply(200'000, 'x');
  stripe().answer("p1", throwing(Kind::provider, "TikTok answered: " + reply));
  stripe().answer("p2", throwing(Kind::rateLimited, "TikTok answered: " + reply));
  refresh();
  const std::string cut = "TikTok answered: " + std::string(AnswerCheck::kNoteCharacters - 18, 'x') + "\u2026";
  for (const auto& q : {q1, q2}) {
    EXPECT_EQ(shown(q).error, cut);
    EXPECT_EQ(shown(q).stale, true);
  }
  EXPECT_EQ(status("src_a").state, "limited");
  EXPECT_EQ(status("src_a").message, cut);
}

TEST_F(EngineFetch, FallbackKeepsGoodValuesStaleAndReplacesErrors) {
  stripe().answer("p1", [](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext& ctx) {
    QueryResult empty;
    empty.status = "empty";
    empty.asOf = ctx.now;
    return test::Results{{queries[0].key(), empty}};
  });
  stripe().answer("p2", throwing(Kind::provider, "First failure."));
  refresh();
  ASSERT_EQ(shown(q2).status, "error");

  stripe().answerAll(throwing(Kind::provider, "Second failure."));
  now = kStart + 400;
  refresh();

  EXPECT_EQ(shown(q1).status, "empty");
  EXPECT_EQ(shown(q1).stale, true);
  EXPECT_EQ(shown(q1).error, "Second failure.");
  EXPECT_EQ(shown(q1).asOf, kStart);
  EXPECT_EQ(shown(q2).status, "error");
  EXPECT_EQ(shown(q2).error, "Second failure.");
  EXPECT_EQ(shown(q2).asOf, kStart + 400);
  EXPECT_FALSE(shown(q2).stale);
  EXPECT_EQ(cache->loadResults().at(q1.key()).stale, std::nullopt);  // stale copies stay out
}

TEST_F(EngineFetch, AnsweredErrorResultReplacesWithoutCachingAndMissingAnswersKeepTheirResult) {
  refresh();
  stripe().answerAll([](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext&) {
    return test::Results{{queries[0].key(), QueryResult::failed("Not offered.", MetricUnit::count)}};
  });
  stripe().answer("p2", [](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) {
    return test::Results{};
  });
  now = kStart + 400;
  refresh();

  EXPECT_EQ(shown(q1).status, "error");
  EXPECT_FALSE(shown(q1).stale);
  EXPECT_EQ(cache->loadResults().at(q1.key()).status, "ok");
  EXPECT_EQ(shown(q2).value, 1);  // no answer: untouched
  EXPECT_EQ(status("src_a").state, "ok");
}

TEST_F(EngineFetch, BackoffGrowsPerRateLimitAndResetsOnSuccess) {
  stripe().answerAll(throwing(Kind::rateLimited, "Slow down."));
  double at = kStart;
  for (double expected : {900, 1800, 3600, 7200, 14400, 21600, 21600}) {
    refresh();
    EXPECT_EQ(status("src_a").limitedUntil, at + expected);
    at += expected;
    now = at;
  }

  stripe().answerAll(throwing(Kind::network, "No connection to api.stripe.com."));
  refresh();
  EXPECT_EQ(status("src_a").state, "offline");
  EXPECT_EQ(engine->snapshot().sources.at("src_a").limitedUntil, std::nullopt);
  now = now + 1;
  EXPECT_EQ(status("src_a").state, "offline");  // the back-off entry itself stays ...

  stripe().answerAll(throwing(Kind::rateLimited, "Slow down."));
  refresh();
  EXPECT_EQ(status("src_a").limitedUntil, now + 21600);  // ... so the count goes on

  now = now + 21600;
  stripe().answerAll(answerValue(2));
  refresh();
  stripe().answerAll(throwing(Kind::rateLimited, "Slow down."));
  refresh();
  EXPECT_EQ(status("src_a").limitedUntil, now + 900);  // a success started the count afresh
}

struct RetryAfterCase {
  double retryAfter;
  double delay;
};

class EngineRetryAfter : public EngineFetch, public ::testing::WithParamInterface<RetryAfterCase> {};

TEST_P(EngineRetryAfter, IsHonouredWithinBoundsAndTheStepStillGrows) {
  stripe().answerAll(throwing(Kind::rateLimited, "Slow down.", GetParam().retryAfter));
  refresh();
  EXPECT_EQ(status("src_a").limitedUntil, kStart + GetParam().delay);

  now = kStart + GetParam().delay;
  stripe().answerAll(throwing(Kind::rateLimited, "Slow down."));
  refresh();
  EXPECT_EQ(status("src_a").limitedUntil, now + 1800);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRetryAfter,
                         ::testing::Values(RetryAfterCase{120, 120}, RetryAfterCase{0, 1}, RetryAfterCase{-30, 1},
                                           RetryAfterCase{1e12, 86400},
                                           RetryAfterCase{std::numeric_limits<double>::infinity(), 900},
                                           RetryAfterCase{std::nan(""), 900}));

TEST_F(EngineFetch, RenewedSecretsAreStored) {
  stripe().saveSecretsOnFetch({{"key", "renewed"}});
  refresh();
  EXPECT_EQ(Keychain::get("src.src_a")->at("key"), "renewed");
}

TEST_F(EngineFetch, SlowKeyringReadHoldsUpOnlyItsOwnSource) {
  // A keyring that stops at the first read of src_a's item, as an unlock prompt would.
  class PromptingStore : public MemorySecretStore {
   public:
    SecretLookup get(const std::string& service, const std::string& account) override {
      if (account == "src.src_a" && !prompted_.exchange(true)) gate.pass();
      return MemorySecretStore::get(service, account);
    }
    Gate gate;

   private:
    std::atomic<bool> prompted_{false};
  };
  addSource("src_b", Provider::github);
  const auto b = track("src_b", {"q"}).front();
  show({q1, query(b.id)});
  auto prompting = std::make_shared<PromptingStore>();
  Keychain::useStore(prompting);
  Keychain::set("src.src_a", {{"key", "k1"}});
  Keychain::set("src.src_b", {{"key", "k1"}});

  std::jthread slow([&] { engine->refreshNow("manual", "src_a"); });
  prompting->gate.waitArrived();
  engine->setPower({.onBattery = true, .lowPower = false});
  engine->refreshNow("manual", "src_b");
  EXPECT_EQ(status("src_b").state, "ok");
  EXPECT_EQ(engine->result(query(b.id).key())->value, 1);
  prompting->gate.open();
  slow.join();
  EXPECT_EQ(status("src_a").state, "ok");
}

TEST_F(EngineFetch, ResultsOfARemovedSourceAreDropped) {
  auto gate = std::make_shared<Gate>();
  stripe().answerAll(waitingAt(gate, answerValue(9)));
  std::jthread run([&] { refresh(); });
  gate->waitArrived();
  engine->removeSource("src_a");
  gate->open();
  run.join();

  EXPECT_FALSE(engine->result(q1.key()));
  EXPECT_TRUE(cache->loadResults().empty());
  EXPECT_TRUE(lastSnapshot()->results.empty());
  EXPECT_TRUE(lastSnapshot()->sources.empty());
}

TEST_F(EngineFetch, ResultsArrivingAfterAllDataWereDeletedAreDropped) {
  const auto gate = std::make_shared<Gate>();
  stripe().answerAll(waitingAt(gate, answerValue(9)));
  std::jthread run([&] { refresh(); });
  gate->waitArrived();
  engine->deleteAllData();
  gate->open();
  run.join();

  EXPECT_FALSE(engine->result(q1.key()));
  EXPECT_TRUE(cache->loadResults().empty());
  const auto last = lastSnapshot();
  EXPECT_TRUE(last->results.empty());
  EXPECT_TRUE(last->sources.empty());
}

}  // namespace
}  // namespace morvi
