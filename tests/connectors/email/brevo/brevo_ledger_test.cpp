#include "connectors/email/brevo/brevo_ledger.h"

#include "connectors/email/brevo/brevo_api.h"
#include "connectors/email/brevo/brevo_fixture.h"

namespace morvi::brevo_test {

using namespace morvi::test;

class BrevoLedgerTest : public BrevoTest {
 protected:
  EmailKit::DayTable days(int earliest, double now = berlinCalendar().at(0, 14)) {
    return brevo::days("xkeysib-abc", project("account"), berlinCalendar().day(earliest), context(now));
  }

  void quietReports() {
    fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", Json::array()}}));
  }
};

TEST_F(BrevoLedgerTest, ReportReadsThirtyDaysARequest) {
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", Json::array()}}));
  brevo::report("k", berlinCalendar().day(-95), berlinCalendar().day(-20));
  brevo::report("k", berlinCalendar().day(0), berlinCalendar().day(-1));
  EXPECT_EQ(reportQueries(),
            (std::vector<std::string>{reportQuery(-95, -66), reportQuery(-65, -36), reportQuery(-35, -20)}));
}

TEST_F(BrevoLedgerTest, ReportRowsAndTheirFigures) {
  Json timed = row(-1, 9);
  timed["date"] = berlinCalendar().key(-1) + "T00:00:00Z";
  fake().reply(
      "GET", kBrevoHost, kBrevoReportPath,
      FakeReply::json({{"reports",
                        {row(-2, 5),
                         {{"requests", 7}},
                         timed,
                         {{"date", berlinCalendar().key(-2)}, {"hardBounces", 2}, {"requests", "6"}}}}}));
  const auto table = brevo::report("k", berlinCalendar().day(-2), berlinCalendar().day(0));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(berlinCalendar().key(-1)).at("sent"), 9);
  const auto& later = table.at(berlinCalendar().key(-2));  // the later row of the day
  EXPECT_EQ(later.size(), 10u);
  EXPECT_EQ(later.at("sent"), 6);
  EXPECT_EQ(later.at("hard_bounces"), 2);
  EXPECT_EQ(later.at("soft_bounces"), 0);
  EXPECT_EQ(later.at("bounces"), 2);
}

TEST_F(BrevoLedgerTest, FirstUseStoresTheSettledDaysAndLaterRefreshesReadTheLastThree) {
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath,
                     FakeReply::json({{"reports", {row(-40, 4), row(-3, 3), row(-2, 2), row(0, 1)}}}));
  auto merged = days(-95);
  EXPECT_EQ(reportQueries(), (std::vector<std::string>{reportQuery(-95, -66), reportQuery(-65, -36),
                                                       reportQuery(-35, -6), reportQuery(-5, 0)}));
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-95));
  EXPECT_EQ(ledger()["to"], berlinCalendar().key(-3));
  EXPECT_EQ(ledger()["days"].size(), 2u);  // day -40 and day -3
  EXPECT_TRUE(merged.contains(berlinCalendar().key(0)));
  EXPECT_TRUE(merged.contains(berlinCalendar().key(-2)));

  fake().reset();
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", {row(-1, 8)}}}));
  merged = days(-30);
  EXPECT_EQ(reportQueries(), (std::vector<std::string>{reportQuery(-2, 0)}));
  EXPECT_EQ(merged.size(), 3u);  // the ledger's two days and the day just read
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-95));
}

TEST_F(BrevoLedgerTest, AnEarlierNeedRebuildsTheLedger) {
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", {row(-10, 4)}}}));
  days(-13);
  fake().reset();
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", {row(-20, 1)}}}));
  days(-27);
  EXPECT_EQ(reportQueries(), (std::vector<std::string>{reportQuery(-27, 0)}));
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-27));
  EXPECT_EQ(ledger()["days"].size(), 1u);
  EXPECT_TRUE(ledger()["days"].contains(berlinCalendar().key(-20)));
}

TEST_F(BrevoLedgerTest, AGapBeforeTheEarliestDayMovesTheLedgersStart) {
  // Written 30 days ago, needed from 13 days back: the days in between are never read.
  quietReports();
  days(-60, berlinCalendar().at(0, 14) - 30 * 86400.0);
  EXPECT_EQ(ledger()["to"], berlinCalendar().key(-33));
  fake().reset();
  fake().replyAlways("GET", kBrevoHost, kBrevoReportPath, FakeReply::json({{"reports", {row(-5, 7)}}}));
  days(-13);
  EXPECT_EQ(reportQueries(), (std::vector<std::string>{reportQuery(-13, 0)}));
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-13));
  EXPECT_EQ(ledger()["to"], berlinCalendar().key(-3));

  // A later need of 20 days back lies before the first day read: the span is read again, not
  // taken as days without mail.
  fake().reset();
  quietReports();
  days(-20);
  EXPECT_EQ(reportQueries(), (std::vector<std::string>{reportQuery(-20, 0)}));
}

TEST_F(BrevoLedgerTest, BeyondTwoHundredDaysTheLedgerStartsAtTheCutOff) {
  quietReports();
  days(-250);
  EXPECT_EQ(ledger()["from"], berlinCalendar().key(-200));
  fake().reset();
  quietReports();
  days(-250);
  EXPECT_EQ(reportQueries().front(), reportQuery(-250, -221));
}

TEST_F(BrevoLedgerTest, FailuresKeepTheLedgerAndOverflowingCountsStillStore) {
  fake().replyAlways(
      "GET", kBrevoHost, kBrevoReportPath,
      FakeReply::json(
          {{"reports",
            {{{"date", berlinCalendar().key(-5)}, {"hardBounces", 1e308}, {"softBounces", 1e308}}}}}));
  days(-13);
  const Json stored = ledger();
  ASSERT_TRUE(stored.contains("days"));
  EXPECT_EQ(stored["days"][berlinCalendar().key(-5)]["bounces"], 0);
  EXPECT_EQ(stored["days"][berlinCalendar().key(-5)]["hard_bounces"], 1e308);

  const auto before = cache->kv("brevo:tx:prj_brevo");
  fake().reset();
  fake().reply("GET", kBrevoHost, kBrevoReportPath, FakeReply::rateLimited("10"));
  const MorviError error = thrownError([&] { days(-13, berlinCalendar().at(0, 14) + 86400); });
  EXPECT_EQ(error.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(cache->kv("brevo:tx:prj_brevo"), before);
}

TEST_F(BrevoLedgerTest, CampaignsOfTheWindow) {
  fake().reply(
      "GET", kBrevoHost, "/v3/emailCampaigns",
      FakeReply::json(
          {{"campaigns",
            {{{"name", "Spring"},
              {"sentDate", "2026-05-14T08:00:00.000Z"},
              {"statistics", {{"globalStats", {{"sent", 100}, {"uniqueViews", "40"}, {"uniqueClicks", 9}}}}}},
             {{"name", "Unsent"}},
             {{"subject", "Hello"}, {"sentDate", "2026-05-13T08:00:00Z"}},
             {{"name", 5}, {"sentDate", "2026-05-12T08:00:00Z"}}}}}));
  const auto campaigns = brevo::campaigns("k", berlinCalendar().day(-13), berlinCalendar().at(0, 14) + 0.25);
  ASSERT_EQ(campaigns.size(), 3u);
  EXPECT_EQ(campaigns[0].title, "Spring");
  EXPECT_EQ(campaigns[0].n, (std::map<std::string, double>{{"sent", 100}, {"opens", 40}, {"clicks", 9}}));
  EXPECT_EQ(campaigns[1].title, "Hello");
  EXPECT_EQ(campaigns[1].n, (std::map<std::string, double>{{"sent", 0}, {"opens", 0}, {"clicks", 0}}));
  EXPECT_EQ(campaigns[2].title, "Campaign");
  EXPECT_EQ(fake().requests()[0].query,
            "status=sent&statistics=globalStats&startDate=2026-05-01T22%3A00%3A00.000Z&endDate=2026-05-15T12%"
            "3A00%3A00."
            "250Z&limit=50&offset=0&sort=desc&excludeHtmlContent=true");
}

}  // namespace morvi::brevo_test
