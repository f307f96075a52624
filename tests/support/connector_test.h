#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/morvi_error.h"
#include "core/storage/cache.h"
#include "support/fake_provider.h"
#include "support/test_calendar.h"
#include "support/thrown_error.h"

namespace morvi::test {

// A source fetched against the fake provider and a real in-memory cache, by default at noon UTC of
// day T. Each connector's fixture names its source, provider, secrets and project.
class ConnectorTest : public testing::Test {
 protected:
  // A request's scripted reply and the error the connector must throw for it.
  struct ExpectedError {
    FakeReply reply;
    MorviError::Kind kind;
    std::string message;
    std::optional<double> retryAfter;
  };

  ConnectorTest(std::string sourceId, Provider provider, StringMap secrets, std::string projectId,
                std::string account = {})
      : sourceId_(std::move(sourceId)),
        provider_(provider),
        secrets_(std::move(secrets)),
        projectId_(std::move(projectId)),
        account_(std::move(account)) {}

  void SetUp() override { fake().reset(); }

  static FakeProvider& fake() { return FakeProvider::shared(); }

  FetchContext context(double now = utcCalendar().at(0, 12)) const {
    FetchContext ctx;
    ctx.source.id = sourceId_;
    ctx.source.provider = provider_;
    ctx.source.account = account_;
    ctx.secrets = secrets_;
    ctx.cache = cache;
    ctx.now = now;
    return ctx;
  }

  // The source's project with that external id ("org": the whole organisation).
  ProjectRecord project(const std::string& externalId = "org") const {
    ProjectRecord record;
    record.id = projectId_;
    record.sourceId = sourceId_;
    record.externalId = externalId;
    return record;
  }

  Query query(std::string metric, QueryKind kind, std::string range = "7d",
              std::optional<std::string> dimension = std::nullopt) const {
    return {.projectId = projectId_,
            .metric = std::move(metric),
            .kind = kind,
            .range = std::move(range),
            .dimension = std::move(dimension)};
  }

  // A listing of projects with the notes it gave of being cut short.
  struct Listing {
    std::vector<RemoteProject> projects;
    std::vector<std::string> cutNotes;
  };
  static Listing listed(const Connector& connector, FetchContext ctx) {
    Listing listing;
    ctx.listingCut = [&listing](std::string note) { listing.cutNotes.push_back(std::move(note)); };
    listing.projects = connector.listProjects(ctx);
    return listing;
  }

  static std::vector<RecordedRequest> sentTo(const std::string& path) {
    std::vector<RecordedRequest> matching;
    for (auto& request : fake().requests()) {
      if (request.path == path) matching.push_back(request);
    }
    return matching;
  }

  static void expectError(const MorviError& error, const ExpectedError& expected) {
    EXPECT_EQ(error.kind(), expected.kind) << expected.message;
    EXPECT_EQ(error.message(), expected.message);
    EXPECT_EQ(error.retryAfter(), expected.retryAfter) << expected.message;
  }

  // For each case, on a fresh fake provider whose GET of the path answers the case's reply: connecting
  // with the fields throws the case's error.
  static void expectConnectFailures(const Connector& connector, const std::string& host,
                                    const std::string& path, const StringMap& fields,
                                    const std::vector<ExpectedError>& cases) {
    for (const ExpectedError& c : cases) {
      fake().reset();
      fake().reply("GET", host, path, c.reply);
      expectError(thrownError([&] { connector.connect(fields); }), c);
    }
  }

  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);

 private:
  std::string sourceId_;
  Provider provider_;
  StringMap secrets_;
  std::string projectId_;
  std::string account_;
};

}  // namespace morvi::test
