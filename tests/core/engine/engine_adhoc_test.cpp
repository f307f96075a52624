#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::throwing;
using Kind = MorviError::Kind;

// One stripe source "src_a" with projects "p1" and "p2", nothing shown.
class EngineAdHoc : public test::EngineFixture {
 protected:
  EngineAdHoc() {
    addSource("src_a");
    projects = track("src_a", {"p1", "p2"});
  }
  test::ScriptedConnector& stripe() { return connector(Provider::stripe); }

  std::vector<ProjectRecord> projects;
};

TEST_F(EngineAdHoc, UnknownProjectsAndRangesAreDroppedWithoutTrace) {
  EXPECT_TRUE(engine->fetch({}).empty());
  EXPECT_TRUE(engine->fetch({query("prj_unknown"), query(projects[0].id, "revenue", "1d")}).empty());
  engine->refreshNow("manual", std::nullopt);
  EXPECT_TRUE(stripe().calls().empty());
}

TEST_F(EngineAdHoc, MissingQueriesRefreshTheirSourceOnceAndAreThenAnsweredFromMemory) {
  const auto q1 = query(projects[0].id);
  const auto q2 = query(projects[1].id, "revenue", "30d");
  const auto answer = engine->fetch({q1, q2});
  EXPECT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer.at(q2.key()).value, 1);
  EXPECT_EQ(stripe().calls().size(), 2u);  // one run, one call per project
  EXPECT_EQ(snapshots().size(), 1u);

  forget();
  now = kStart + 100;
  EXPECT_EQ(engine->fetch({q1}).size(), 1u);
  EXPECT_TRUE(stripe().calls().empty());
  EXPECT_TRUE(snapshots().empty());

  now = kStart + 650;  // q2 was asked 650 s ago, q1 550 s ago
  engine->refreshNow("manual", std::nullopt);
  ASSERT_EQ(stripe().calls().size(), 1u);
  EXPECT_EQ(stripe().calls()[0].keys, std::vector<std::string>{q1.key()});
}

TEST_F(EngineAdHoc, ErrorResultCountsAsMissing) {
  const auto q1 = query(projects[0].id);
  stripe().answerAll(throwing(Kind::provider, "Not now."));
  EXPECT_EQ(engine->fetch({q1}).at(q1.key()).status, "error");

  stripe().answerAll(answerValue(4));
  now = kStart + 10;
  EXPECT_EQ(engine->fetch({q1}).at(q1.key()).value, 4);
  EXPECT_EQ(stripe().calls().size(), 2u);
}

TEST_F(EngineAdHoc, DisabledProjectIsRememberedButNotFetched) {
  store->updateProject(projects[1].id, [](ProjectRecord& project) { project.enabled = false; });
  const auto q2 = query(projects[1].id);
  EXPECT_TRUE(engine->fetch({q2}).empty());
  EXPECT_TRUE(stripe().calls().empty());

  store->updateProject(projects[1].id, [](ProjectRecord& project) { project.enabled = true; });
  engine->refreshNow("manual", std::nullopt);
  EXPECT_EQ(stripe().calls().size(), 1u);
}

TEST_F(EngineAdHoc, BackedOffSourceAnswersWhatIsStored) {
  const auto q1 = query(projects[0].id);
  const auto q2 = query(projects[1].id);
  engine->fetch({q1});
  stripe().answerAll(throwing(Kind::rateLimited, "Slow down."));
  now = kStart + 400;
  engine->refreshNow("manual", std::nullopt);
  forget();

  const auto answer = engine->fetch({q1, q2});
  EXPECT_TRUE(stripe().calls().empty());
  ASSERT_EQ(answer.size(), 1u);  // q2 has never had a result
  EXPECT_EQ(answer.at(q1.key()).stale, true);
  EXPECT_EQ(answer.at(q1.key()).error, "Slow down.");
}

// The editor shows a figure the project does not offer, then the user picks another one: the
// status of the source speaks only of the dashboard's figures, and the figure dropped is not read
// again.
TEST_F(EngineAdHoc, PreviewDroppedByTheEditorIsNotReadOnAndItsFailureIsNoSourceFailure) {
  const auto onDashboard = query(projects[0].id);
  const auto tried = query(projects[1].id, "response_time", "30d");
  const auto kept = query(projects[1].id, "downtime", "30d");
  stripe().answerAll([](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext& ctx) {
    test::Results results;
    for (const auto& q : queries) {
      results.emplace(q.key(), q.metric == "response_time"
                                   ? QueryResult::failed("This source does not offer that metric in this shape.",
                                                         MetricUnit::count, ctx.now)
                                   : test::okResult(3, ctx.now));
    }
    return results;
  });
  show({onDashboard});

  EXPECT_EQ(engine->fetch({tried}).at(tried.key()).status, "error");
  EXPECT_EQ(status("src_a").state, "ok");
  EXPECT_EQ(status("src_a").message, std::nullopt);

  now = kStart + 10;
  EXPECT_EQ(engine->fetch({kept}).at(kept.key()).value, 3);
  forget();
  now = kStart + 400;
  engine->refreshNow("manual", std::nullopt);
  std::vector<std::string> read;
  for (const auto& call : stripe().calls()) read.insert(read.end(), call.keys.begin(), call.keys.end());
  EXPECT_THAT(read, ::testing::UnorderedElementsAre(onDashboard.key(), kept.key()));
  EXPECT_EQ(status("src_a").message, std::nullopt);

  // The editor closed: nothing it showed is read on.
  engine->fetch({});
  forget();
  now = kStart + 800;
  engine->refreshNow("manual", std::nullopt);
  ASSERT_EQ(stripe().calls().size(), 1u);
  EXPECT_EQ(stripe().calls()[0].keys, std::vector<std::string>{onDashboard.key()});
}

// A figure that failed in the preview and is then saved on a dashboard is the source's failure at
// once, without another read; taken off again, it no longer is.
TEST_F(EngineAdHoc, AFailedFigureCountsFromTheMomentADashboardShowsIt) {
  const auto onDashboard = query(projects[0].id);
  const auto tried = query(projects[1].id);
  stripe().answer("p2", [](const ProjectRecord&, const std::vector<Query>& queries, const FetchContext& ctx) {
    return test::Results{{queries[0].key(), QueryResult::failed("Stripe answered 502.", MetricUnit::count, ctx.now)}};
  });
  show({onDashboard});
  engine->fetch({tried});
  EXPECT_EQ(status("src_a").message, std::nullopt);

  now = kStart + 10;
  show({onDashboard, tried});
  EXPECT_EQ(engine->result(tried.key())->asOf, kStart);  // not read again
  EXPECT_EQ(status("src_a").state, "ok");
  EXPECT_EQ(status("src_a").message, "Stripe answered 502.");

  show({onDashboard});
  EXPECT_EQ(status("src_a").message, std::nullopt);
}

}  // namespace
}  // namespace morvi
