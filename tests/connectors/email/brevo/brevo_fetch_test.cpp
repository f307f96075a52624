#include "connectors/email/brevo/brevo_fixture.h"
#include "core/engine/answer_check.h"

namespace morvi::brevo_test {

using namespace morvi::test;

constexpr const char* kCampaignsPath = "/v3/emailCampaigns";

TEST_F(BrevoTest, FetchNeedsTheKeyAndOffersOnlyItsCatalogue) {
  FetchContext keyless = context();
  keyless.secrets.clear();
  const MorviError missing = thrownError([&] { connector.fetch(project("account"), {}, keyless); });
  EXPECT_EQ(missing.message(), "The Brevo key is missing.");
  EXPECT_TRUE(fetch({}).empty());

  const auto results = fetch({query("subscribers", QueryKind::series), query("opens", QueryKind::list),
                              query("opens", QueryKind::list, "7d", "posts"),
                              query("delivered", QueryKind::list, "7d", "campaigns")});
  EXPECT_EQ(results.size(), 4u);
  for (const auto& [key, result] : results)
    EXPECT_EQ(result.error, "This source does not offer that metric in this shape.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(BrevoTest, ContactsCampaignsAndTheLedgerInThatOrder) {
  fake().reply("GET", kBrevoHost, "/v3/contacts", FakeReply::json({{"count", "321"}}));
  fake().reply(
      "GET", kBrevoHost, kCampaignsPath,
      FakeReply::json({{"campaigns",
                        {{{"name", "May"},
                          {"sentDate", "2026-05-10T08:00:00Z"},
                          {"statistics", {{"globalStats", {{"sent", 50}, {"uniqueViews", 20}}}}}}}}}));
  fake().reply("GET", kBrevoHost, kBrevoReportPath,
               FakeReply::json({{"reports", {row(-1, 100, 80, 20), row(-9, 10, 10, 5)}}}));
  const Query contacts = query("subscribers", QueryKind::total);
  const Query rate = query("open_rate", QueryKind::total);
  const Query opens = query("opens", QueryKind::series);
  const Query top = query("opens", QueryKind::list, "30d", "campaigns");
  const auto results = fetch({rate, top, contacts, opens, rate});
  EXPECT_EQ(results.size(), 4u);
  EXPECT_EQ(results.at(contacts.key()).value, 321);
  EXPECT_EQ(results.at(rate.key()).value, 25);
  EXPECT_EQ(results.at(rate.key()).previous, 50);
  EXPECT_EQ(results.at(opens.key()).value, 20);
  EXPECT_EQ(results.at(top.key()).rows->at(0).label, "May");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, "/v3/contacts");
  EXPECT_EQ(sent[0].query, "limit=1&offset=0");
  EXPECT_EQ(sent[1].path, kCampaignsPath);
  EXPECT_TRUE(sent[1].query.find("startDate=" + berlinCalendar().key(-60)) != std::string::npos)
      << sent[1].query;
  EXPECT_EQ(sent[2].query, reportQuery(-13, 0));
  EXPECT_EQ(cache->daily("prj_brevo", "subscribers", berlinCalendar().key(0), berlinCalendar().key(0)).size(),
            1u);
}

// Brevo counts an open on the day it happens: on a quiet day yesterday's mail opened today makes
// more opens than mail delivered. The open rate is one count over the other and shows as it is.
TEST_F(BrevoTest, AnOpenRatePastAHundredIsShownAsBrevoCountsIt) {
  // The report of https://developers.brevo.com/reference/getsmtpreport (one day, figures changed).
  Json day = Json::parse(R"({"date": "", "requests": 3, "delivered": 3, "hardBounces": 0, "softBounces": 0,
    "clicks": 1, "uniqueClicks": 1, "opens": 6, "uniqueOpens": 5, "spamReports": 0, "blocked": 0,
    "invalid": 0, "unsubscribed": 0})");
  day["date"] = berlinCalendar().key(-1);
  fake().reply("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", {day}}}));
  const Query yesterday = query("open_rate", QueryKind::total, "yesterday");
  const Query week = query("open_rate", QueryKind::series, "7d");
  const auto results = fetch({yesterday, week});
  EXPECT_NEAR(results.at(yesterday.key()).value.value_or(0), 166.67, 0.01);
  EXPECT_NEAR(results.at(week.key()).series->at(5).v, 166.67, 0.01);
  for (const Query& asked : {yesterday, week}) {
    const QueryResult& answer = results.at(asked.key());
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "open_rate"), answer) << asked.key();
  }
}

TEST_F(BrevoTest, RefusedContactsAndCampaignsFailOnlyTheirQueries) {
  fake().reply("GET", kBrevoHost, "/v3/contacts", FakeReply::json({{"message", "no"}}, 401));
  fake().reply("GET", kBrevoHost, kCampaignsPath, FakeReply::json({{"message", "no"}}, 403));
  fake().reply("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", Json::array()}}));
  const Query contacts = query("subscribers", QueryKind::total);
  const Query top = query("clicks", QueryKind::list, "7d", "campaigns");
  const Query sent = query("sent", QueryKind::total);
  const auto results = fetch({contacts, top, sent});
  EXPECT_EQ(results.at(contacts.key()).error, "This Brevo key cannot read contacts.");
  EXPECT_EQ(results.at(top.key()).error, "This Brevo key cannot read campaigns.");
  EXPECT_EQ(results.at(sent.key()).status, "ok");

  fake().reset();
  fake().reply("GET", kBrevoHost, "/v3/contacts", FakeReply::json(Json::object()));
  EXPECT_EQ(fetch({contacts}).at(contacts.key()).error, "Brevo did not return a contact count.");
}

TEST_F(BrevoTest, OtherFailuresFailTheBatch) {
  struct Case {
    const char* path;
    FakeReply reply;
    std::string message;
    size_t requests;
  };
  const Case cases[] = {
      {"/v3/contacts", FakeReply::rateLimited("5"), "Brevo is rate limiting requests.", 1},
      {kCampaignsPath, FakeReply::json(Json::object(), 500), "Brevo answered 500.", 2},
      {kBrevoReportPath, FakeReply::json({{"message", "no"}}, 401), "Brevo refused the credentials: no", 3},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().replyAlways("GET", kBrevoHost, "/v3/contacts", FakeReply::json({{"count", 1}}));
    fake().replyAlways("GET", kBrevoHost, kCampaignsPath, FakeReply::json(Json::object()));
    fake().reply("GET", kBrevoHost, c.path, c.reply);
    const MorviError error = thrownError([&] {
      fetch({query("subscribers", QueryKind::total), query("sent", QueryKind::list, "7d", "campaigns"),
             query("sent", QueryKind::total)});
    });
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(fake().requests().size(), c.requests) << c.message;
  }

  // Brevo says when its limit resets in seconds, without Retry-After. Source:
  // https://developers.brevo.com/docs/api-limits (the x-sib-ratelimit headers).
  fake().reset();
  FakeReply limited = FakeReply::json(Json::object(), 429);
  limited.headers = {
      {"x-sib-ratelimit-limit", "10"}, {"x-sib-ratelimit-remaining", "0"}, {"x-sib-ratelimit-reset", "42"}};
  fake().reply("GET", kBrevoHost, "/v3/contacts", limited);
  const MorviError error = thrownError([&] { fetch({query("subscribers", QueryKind::total)}); });
  EXPECT_EQ(error.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(error.retryAfter(), 42);
}

}  // namespace morvi::brevo_test
