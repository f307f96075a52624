#include "connectors/email/email_connector_test.h"
#include "connectors/email/resend/resend_api.h"
#include "connectors/email/resend/resend_connector.h"

namespace morvi::resend_test {

using namespace morvi::test;

constexpr const char* kResendHost = "api.resend.com";
constexpr const char* kMetricsPath = "/emails/metrics";
constexpr const char* kSendingOnly =
    "This key can only send email, so it cannot read any numbers. Create a key with Full access in Resend "
    "and paste "
    "that one.";
constexpr const char* kNoMetrics =
    "This Resend account does not offer email metrics, which is where Morvilane reads its figures. Resend "
    "opens its metrics to some accounts only: ask Resend to turn them on for your team, then connect again.";

// The reply to a metrics request without parameters: the totals of the past 7 days. Source:
// https://resend.com/changelog/email-metrics-api (trimmed).
const Json kMetricsTotals = Json::parse(R"({
  "object": "metrics",
  "start_date": "2026-08-20T06:30:00.000Z",
  "end_date": "2026-08-26T06:30:00.000Z",
  "metrics": ["received", "delivered", "complained"],
  "totals": {"received": 1000, "delivered": 990, "complained": 1}
})");

// Resend's refusal of a route it does not serve to the account, in the error shape of
// resend/resend-node src/emails/emails.spec.ts ("not_found").
const Json kRouteNotFound = {{"name", "not_found"}, {"message", "Route not found"}};

class ResendTest : public EmailConnectorTest {
 protected:
  ResendTest()
      : EmailConnectorTest("src_resend", Provider::resend, {{"key", "re_key"}}, "prj_resend", "Resend") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& externalId = "all") {
    return connector.fetch(project(externalId), queries, context(berlinCalendar().at(0, 14)));
  }

  static Json domains(Json data) { return {{"data", std::move(data)}}; }

  ResendConnector connector;
};

TEST_F(ResendTest, CatalogueAndDashboard) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "resend");
  EXPECT_EQ(info.metrics.size(), 9u);
  EXPECT_TRUE(info.dimensions.empty());
  EXPECT_EQ(info.limits.minIntervalMinutes, 15);
  EXPECT_EQ(info.fields[0].placeholder, "re_...");
  EXPECT_EQ(resend::counters().size(), 7u);
  EXPECT_EQ(connector.dashboardURL(project("all"), {}), "https://resend.com/emails");
  EXPECT_EQ(connector.dashboardURL(project("d_1"), {}), "https://resend.com/domains/d_1");
  EXPECT_EQ(connector.dashboardURL(project("d/1?x"), {}), "https://resend.com/domains/d%2F1%3Fx");
}

TEST_F(ResendTest, ConnectCountsTheDomains) {
  struct Case {
    Json reply;
    std::string account;
    std::string note;
  };
  const Case cases[] = {
      {Json::object(), "Resend", "Key works. 0 domains found."},
      {domains({{{"name", "mail.acme.com"}}, {{"id", "x"}}}), "mail.acme.com", "Key works. 1 domain found."},
      {domains({{{"name", "a.com"}}, {{"name", "b.com"}}, {{"name", "c.com"}}}), "Resend (3 domains)",
       "Key works. 3 domains found."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kResendHost, "/domains", FakeReply::json(c.reply));
    fake().reply("GET", kResendHost, kMetricsPath, FakeReply::json(kMetricsTotals));
    const Connected connected = connector.connect({{"key", " re_key\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "re_key"}}));
    EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer re_key");
    ASSERT_EQ(fake().requests().size(), 2u);
    EXPECT_EQ(fake().requests()[1].target, "/api.resend.com/emails/metrics");
    EXPECT_EQ(fake().requests()[1].header("authorization"), "Bearer re_key");
  }
}

TEST_F(ResendTest, KeysThatCannotConnect) {
  for (const auto& [key, message] : std::vector<std::pair<std::string, std::string>>{
           {"", "Paste a Resend API key."}, {"sk_123", "A Resend API key starts with re_."}}) {
    const MorviError error = thrownError([&] { connector.connect({{"key", key}}); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), message);
  }
  EXPECT_TRUE(fake().requests().empty());

  for (int status : {401, 403, 201}) {
    fake().reset();
    fake().reply("GET", kResendHost, "/domains",
                 FakeReply::json({{"name", "restricted_api_key"}, {"message", "restricted"}}, status));
    const MorviError error = thrownError([&] { connector.connect({{"key", "re_key"}}); });
    EXPECT_EQ(error.message(), kSendingOnly);
    EXPECT_EQ(fake().requests().size(), 1u);
  }

  // Another refusal asks again through the standard mapping.
  fake().reset();
  fake().replyAlways("GET", kResendHost, "/domains",
                     FakeReply::json({{"name", "invalid_api_key"}, {"message", "API key is invalid"}}, 401));
  const MorviError refused = thrownError([&] { connector.connect({{"key", "re_key"}}); });
  EXPECT_EQ(refused.kind(), MorviError::Kind::auth);
  EXPECT_EQ(refused.message(), "Resend refused the credentials: API key is invalid");
  EXPECT_EQ(fake().requests().size(), 2u);
}

// Most accounts are answered 404 for the metrics: connecting says so, and so does a later fetch.
TEST_F(ResendTest, AnAccountWithoutMetricsIsToldWhy) {
  fake().reply("GET", kResendHost, "/domains", FakeReply::json(domains({{{"name", "mail.acme.com"}}})));
  fake().reply("GET", kResendHost, kMetricsPath, FakeReply::json(kRouteNotFound, 404));
  const MorviError refused = thrownError([&] { connector.connect({{"key", "re_key"}}); });
  EXPECT_EQ(refused.kind(), MorviError::Kind::invalid);
  EXPECT_EQ(refused.message(), kNoMetrics);
  EXPECT_EQ(fake().requests().size(), 2u);

  fake().reset();
  fake().reply("GET", kResendHost, kMetricsPath, FakeReply::json(kRouteNotFound, 404));
  const MorviError later = thrownError([&] { fetch({query("sent", QueryKind::total)}); });
  EXPECT_EQ(later.kind(), MorviError::Kind::invalid);
  EXPECT_EQ(later.message(), kNoMetrics);

  // Any other failure of the probe keeps the standard reading.
  fake().reset();
  fake().reply("GET", kResendHost, "/domains", FakeReply::json(domains({})));
  fake().reply("GET", kResendHost, kMetricsPath, FakeReply::rateLimited("7"));
  const MorviError busy = thrownError([&] { connector.connect({{"key", "re_key"}}); });
  EXPECT_EQ(busy.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(busy.retryAfter(), 7);
}

TEST_F(ResendTest, ProjectsAreTheWholeTeamAndEachDomain) {
  fake().reply("GET", kResendHost, "/domains",
               FakeReply::json(domains({{{"id", "d_1"}, {"name", "Mail.Acme.com"}, {"status", "not_started"}},
                                        {{"id", "d_2"}, {"name", "localhost"}},
                                        {{"id", 3}, {"name", "x.com"}},
                                        {{"id", "d_4"}}})));
  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].externalId, "all");
  EXPECT_EQ(projects[0].name, "All domains");
  EXPECT_EQ(projects[0].detail, "Every email this Resend team sends");
  EXPECT_EQ(projects[1].detail, "not started");
  EXPECT_EQ(projects[1].meta, (StringMap{{"domain", "mail.acme.com"}}));
  EXPECT_EQ(projects[2].detail, "");
  EXPECT_TRUE(projects[2].meta.empty());

  fake().reset();
  FetchContext keyless = context();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.listProjects(keyless); }).message(), "The Resend key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(ResendTest, FetchAsksOnceForTheWholeSpanInTheLocalZone) {
  fake().reply(
      "GET", kResendHost, kMetricsPath,
      FakeReply::json(
          {{"data",
            {{{"period", berlinCalendar().key(-1) + "T00:00:00"},
              {"sent", 10},
              {"delivered", "8"},
              {"unique_opened", 2}},
             {{"period", berlinCalendar().key(-1)}, {"delivered", 8}, {"unique_opened", 2}, {"sent", "lots"}},
             {{"sent", 99}}}}}));
  const Query sent = query("sent", QueryKind::total);
  const Query rate = query("open_rate", QueryKind::total, "30d");
  const Query clicks = query("click_rate", QueryKind::series);
  const auto results = fetch({sent, rate, clicks, query("sent", QueryKind::list)}, "d 1");
  EXPECT_EQ(results.size(), 4u);
  EXPECT_EQ(results.at(sent.key()).value, 10);
  EXPECT_EQ(results.at(rate.key()).value, 25);
  EXPECT_EQ(results.at(clicks.key()).series->size(), 7u);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(
      fake().requests()[0].query,
      "start_date=" + berlinCalendar().key(-59) + "&end_date=" + berlinCalendar().key(0) +
          "&timezone=Europe%2FBerlin&granularity=daily&dimensions=period&metrics=bounced%2Ccomplained%2C"
          "delivered%2Csent%2Cunique_clicked%2Cunique_opened%2Cunsubscribed&domain_id=d%201");
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer re_key");
}

TEST_F(ResendTest, FetchWithoutAcceptedQueriesOrWithAFailure) {
  FetchContext keyless = context();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.fetch(project("all"), {}, keyless); }).message(),
            "The Resend key is missing.");
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_EQ(fetch({query("sent", QueryKind::list), query("nope", QueryKind::total)}).size(), 2u);
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kResendHost, kMetricsPath, FakeReply::json(Json::object()));
  EXPECT_EQ(fetch({query("sent", QueryKind::total)}).begin()->second.value, 0);
  EXPECT_TRUE(fake().requests()[0].query.find("domain_id") == std::string::npos);

  fake().reset();
  fake().reply("GET", kResendHost, kMetricsPath, FakeReply::rateLimited("9"));
  const MorviError error = thrownError([&] { fetch({query("sent", QueryKind::total)}); });
  EXPECT_EQ(error.message(), "Resend is rate limiting requests.");
  EXPECT_EQ(error.retryAfter(), 9);
}

}  // namespace morvi::resend_test
