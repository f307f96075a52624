#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace morvi {
namespace {

using test::answerValue;
using test::throwing;

// One stripe source "src_a" with two projects "p1" and "p2", both shown and not yet fetched.
class EngineSnapshot : public test::EngineFixture {
 protected:
  EngineSnapshot() {
    addSource("src_a");
    const auto projects = track("src_a", {"p1", "p2"});
    q1 = query(projects[0].id);
    q2 = query(projects[1].id);
    connector(Provider::stripe)
        .answerAll([](const ProjectRecord&, const std::vector<Query>&, const FetchContext&) {
          return test::Results{};
        });
    show({q1, q2});
  }

  void refreshWith(test::Answer answer) {
    connector(Provider::stripe).answerAll(std::move(answer));
    now = now + 400;
    engine->refreshNow("manual", std::nullopt);
  }

  // The last published text, checked against the tree written from the results the snapshot holds:
  // a text kept from an earlier result would differ.
  std::string publishedText() {
    const auto last = lastSnapshot();
    if (!last) return {};
    const std::string text = last->toJsonText();
    EXPECT_EQ(OrderedJson::parse(text), OrderedJson::parse(JsonCodec::dumpCompact(last->toJson())));
    return text;
  }

  Query q1, q2;
};

TEST_F(EngineSnapshot, PublishedTextsFollowEveryChangeOfTheResults) {
  const std::string key1 = "\"" + q1.key() + "\":";
  refreshWith(answerValue(1));
  auto text = publishedText();
  EXPECT_NE(text.find(key1 + R"({"status":"ok","value":1,)"), std::string::npos) << text;

  refreshWith(answerValue(2));
  text = publishedText();
  EXPECT_NE(text.find(key1 + R"({"status":"ok","value":2,)"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("value":1,)"), std::string::npos) << text;

  // A failed run keeps the figures, marked stale with the failure.
  refreshWith(throwing(MorviError::Kind::network, "No connection to example.com."));
  text = publishedText();
  EXPECT_NE(text.find(key1 + R"({"status":"ok","value":2,"unit":"count","asOf":1700000800,)"
                             R"("error":"No connection to example.com.","stale":true})"),
            std::string::npos)
      << text;

  refreshWith(answerValue(3));
  text = publishedText();
  EXPECT_EQ(text.find("stale"), std::string::npos) << text;
  EXPECT_NE(text.find(key1 + R"({"status":"ok","value":3,)"), std::string::npos) << text;

  engine->removeSource("src_a");
  EXPECT_EQ(publishedText(), R"({"results":{},"sources":{},"at":1700001600})");
}

TEST_F(EngineSnapshot, CachedResultsAreWrittenAsLoadedAndGoWithAllData) {
  cache->saveResults({{q1.key(), test::okResult(42, kStart - 60)}});
  engine->start();
  engine->stop();
  EXPECT_NE(publishedText().find("\"" + q1.key() +
                                 R"(":{"status":"ok","value":42,"unit":"count","asOf":1699999940})"),
            std::string::npos);

  engine->deleteAllData();
  EXPECT_EQ(publishedText(), R"({"results":{},"sources":{},"at":1.7e+09})");
}

}  // namespace
}  // namespace morvi
