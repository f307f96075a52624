#include "connectors/email/brevo/brevo_fixture.h"

namespace morvi::brevo_test {

using namespace morvi::test;

TEST_F(BrevoTest, CatalogueAndProject) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "brevo");
  ASSERT_EQ(info.metrics.size(), 13u);
  EXPECT_EQ(info.metrics[0].kinds, (std::vector<std::string>{"total"}));
  EXPECT_EQ(info.metrics[12].id, "click_rate");
  EXPECT_EQ(info.metrics[12].unit, MetricUnit::percent);
  EXPECT_EQ(info.dimensions[0].id, "campaigns");
  EXPECT_EQ(info.fields[0].placeholder, "xkeysib-...");

  const auto projects = connector.listProjects(context());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].externalId, "account");
  EXPECT_EQ(projects[0].name, "Acme");
  EXPECT_EQ(projects[0].detail, "Brevo account");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(connector.dashboardURL(project(), {}), "https://app.brevo.com");
}

TEST_F(BrevoTest, ConnectNamesTheAccount) {
  struct Case {
    Json reply;
    std::string account;
  };
  const Case cases[] = {
      {{{"companyName", "Acme"}, {"email", "a@b.c"}}, "Acme"},
      {{{"companyName", ""}, {"email", "a@b.c"}}, "a@b.c"},
      {{{"companyName", 12}}, "Brevo"},
      {Json::object(), "Brevo"},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kBrevoHost, "/v3/account", FakeReply::json(c.reply));
    const Connected connected = connector.connect({{"key", "  xkeysib-abc\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "xkeysib-abc"}}));
    EXPECT_EQ(connected.note, "Key works. Morvilane only reads with it.");
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("api-key"), "xkeysib-abc");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
  }
}

TEST_F(BrevoTest, KeysThatCannotConnect) {
  for (const auto& [key, message] : std::vector<std::pair<std::string, std::string>>{
           {" ", "Paste a Brevo API key."},
           {"xsmtpsib-123",
            "This is a Brevo SMTP key, which can only send. Paste an API key from the API keys tab "
            "instead."}}) {
    const MorviError error = thrownError([&] { connector.connect({{"key", key}}); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), message);
  }
  EXPECT_TRUE(fake().requests().empty());
  // The prefix later in the key is no SMTP key.
  fake().reply("GET", kBrevoHost, "/v3/account", FakeReply::json(Json::object()));
  EXPECT_EQ(connector.connect({{"key", "xkeysib-xsmtpsib-"}}).account, "Brevo");
}

TEST_F(BrevoTest, TransactionalKeysConnectThroughTheStatistics) {
  const Json refused{{"message", "Key not authorised"}};
  fake().reply("GET", kBrevoHost, "/v3/account", FakeReply::json(refused, 401));
  fake().reply("GET", kBrevoHost, kBrevoReportPath, FakeReply::json(Json::object()));
  const Connected connected = connector.connect({{"key", "xkeysib-abc"}});
  EXPECT_EQ(connected.account, "Brevo");
  EXPECT_EQ(
      connected.note,
      "This key is limited to transactional email: sending numbers work, contacts and campaigns need a key "
      "that can read them.");
  ASSERT_EQ(fake().requests().size(), 2u);
  EXPECT_TRUE(fake().requests()[1].query.starts_with("startDate="));

  // A statistics probe that fails too gives the account's refusal.
  fake().reset();
  fake().reply("GET", kBrevoHost, "/v3/account", FakeReply::json(refused, 401));
  fake().reply("GET", kBrevoHost, kBrevoReportPath, FakeReply::rateLimited("30"));
  const MorviError error = thrownError([&] { connector.connect({{"key", "xkeysib-abc"}}); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "Brevo refused the credentials: Key not authorised");
}

TEST_F(BrevoTest, FailedRepliesMapToTheirKind) {
  const Json quota{{"message", "Quota reached"}};
  expectConnectFailures(connector, kBrevoHost, "/v3/account", {{"key", "xkeysib-abc"}},
                        {
                            {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited,
                             "Brevo is rate limiting requests.", 30.0},
                            {FakeReply::rateLimited("Wed, 21 Oct 2026 07:28:00 GMT"),
                             MorviError::Kind::rateLimited, "Brevo is rate limiting requests.", std::nullopt},
                            {FakeReply::json(quota, 403), MorviError::Kind::rateLimited,
                             "Brevo is rate limiting requests.", std::nullopt},
                            {FakeReply::json(quota, 500), MorviError::Kind::provider,
                             "Brevo answered 500: Quota reached", std::nullopt},
                            {FakeReply::json(Json::array()), MorviError::Kind::provider,
                             "The provider sent an unexpected reply.", std::nullopt},
                            {FakeReply::text(""), MorviError::Kind::provider,
                             "The provider sent a reply that is not JSON.", std::nullopt},
                        });
}

}  // namespace morvi::brevo_test
