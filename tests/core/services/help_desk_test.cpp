/*
 * Covers the support form: the system details that can go with a message, and the sending of the
 * form itself. meta() builds the details from values passed in, and their toJson() gives the
 * object that send() puts under "meta". send() trims and checks the form before any request, posts
 * it to a fake provider, and turns the answer into a ticket or a MorviError whose kind and text
 * are fixed here. The fake is shared between tests, so the fixture resets it first.
 */
#include "core/services/help_desk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/model/morvi_error.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

const HelpDesk::System kDebian{"Debian GNU/Linux 12 (bookworm)", SystemInfo::KernelVersion{6, 1, 0}};

TEST(HelpDeskMeta, CollectsTheDetails) {
  // "stripe" is given twice and comes back once, "myspace" is dropped, and the rest is sorted. The
  // locale loses everything from the @ on.
  const HelpDesk::Meta meta =
      HelpDesk::meta("1.4.2", {"stripe", "stripe", "ga4", "myspace"}, 2, kDebian, "de_DE@currency=EUR");
  EXPECT_EQ(meta.appVersion, "1.4.2");
  EXPECT_EQ(meta.os, "Debian GNU/Linux 12 (bookworm), kernel 6.1");
  EXPECT_EQ(meta.arch, SystemInfo::arch);
  EXPECT_EQ(meta.sources, (std::vector<std::string>{"ga4", "stripe"}));
  EXPECT_EQ(meta.displays, 2);
  EXPECT_EQ(meta.locale, "de_DE");
}

TEST(HelpDeskMeta, OsNamesThePatchOnlyWhenThereIsOne) {
  struct Case {
    HelpDesk::System system;
    std::string want;
  };
  // A patch of 0 is treated as none: 6.8.0 reads "6.8", while 6.8.12 keeps its third number.
  // Without a kernel version the distribution stands alone.
  const Case cases[] = {
      {{"Fedora Linux 40", SystemInfo::KernelVersion{6, 8, 0}}, "Fedora Linux 40, kernel 6.8"},
      {{"Fedora Linux 40", SystemInfo::KernelVersion{6, 8, 12}}, "Fedora Linux 40, kernel 6.8.12"},
      {{"Linux", std::nullopt}, "Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpDesk::meta("1", {}, 1, c.system, "en_US").os, c.want);
  EXPECT_EQ(HelpDesk::meta("1", {}, 1, kDebian, "en_US").locale, "en_US");
}

TEST(HelpDeskMeta, JsonCarriesEveryMemberAndRequiresThemBack) {
  const HelpDesk::Meta meta = HelpDesk::meta("1.4.2", {"ga4"}, 3, kDebian, "en_GB");
  const Json json = meta.toJson();
  EXPECT_EQ(json, (Json{{"appVersion", "1.4.2"},
                        {"os", "Debian GNU/Linux 12 (bookworm), kernel 6.1"},
                        {"arch", meta.arch},
                        {"sources", {"ga4"}},
                        {"displays", 3},
                        {"locale", "en_GB"}}));
  EXPECT_EQ(HelpDesk::Meta::fromJson(json), meta);
  // Removing one member at a time shows that each is required, with no default to fall back on.
  for (const char* key : {"appVersion", "os", "arch", "sources", "displays", "locale"}) {
    Json missing = json;
    missing.erase(key);
    EXPECT_THROW(HelpDesk::Meta::fromJson(missing), DecodeError) << key;
  }
  Json wrong = json;
  // Elements are checked too: one number among the source names fails the whole object.
  wrong["sources"] = {"ga4", 1};
  EXPECT_THROW(HelpDesk::Meta::fromJson(wrong), DecodeError);
}

TEST(HelpDeskMeta, CurrentSystemNamesADistribution) {
  // This reads the machine that runs the tests, so only the presence of the values can be checked,
  // not their content.
  const HelpDesk::System system = HelpDesk::System::current();
  EXPECT_FALSE(system.distribution.empty());
  EXPECT_TRUE(system.kernel);
}

class HelpDeskSend : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }
  // MORVI_MAKER_HOST has to be the same here as in the code under test, or the request would miss
  // this reply.
  static void answer(test::FakeReply reply) {
    fake().reply("POST", MORVI_MAKER_HOST, "/api/support", std::move(reply));
  }
};

TEST_F(HelpDeskSend, RefusesFormsInTheOrderOfTheChecksWithoutSending) {
  const std::string email = "ana@example.com";
  // "@example.com" has 12 characters, so 254 - 12 + 1 = 243 letters make an address of 255, one
  // over the limit.
  const std::string localPart(254 - std::string("@example.com").size() + 1, 'a');
  struct Case {
    std::string email, topic, message, want;
  };
  const std::string badEmail = "Enter the email address we should reply to.";
  // Rows with more than one fault fix the order email, topic, message: "ana@example" with topic
  // "nope" and no message reports the email. Topics must match exactly, so "bug " and "BUG" fail,
  // while a message is trimmed first, U+3000 included, and can turn out empty.
  const Case cases[] = {
      {"ana @example.com", "bug", "hi", badEmail},
      {"ana@example", "bug", "hi", badEmail},
      {"ana@example.", "bug", "hi", badEmail},
      {"ana@@example.com", "bug", "hi", badEmail},
      {"ana@x@example.com", "bug", "hi", badEmail},
      {"@example.com", "bug", "hi", badEmail},
      {"ana@ex\u00A0ample.com", "bug", "hi", badEmail},
      {"", "bug", "hi", badEmail},
      {localPart + "@example.com", "bug", "hi", badEmail},
      {"ana@example", "nope", "", badEmail},
      {email, "bug ", "hi", "Choose a topic."},
      {email, "BUG", "hi", "Choose a topic."},
      {email, "", "", "Choose a topic."},
      {email, "idea", " \n\t\u3000\r\n", "Write a message first."},
      {email, "question", std::string(5001, 'm'), "The message is too long. Keep it under 5000 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email + "|" + c.topic + "|" + c.message.substr(0, 20));
    const MorviError error =
        test::thrownError([&] { HelpDesk::send(c.email, c.topic, c.message, std::nullopt); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.want);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HelpDeskSend, LimitsCountCharactersNotBytes) {
  // 254 characters exactly, and a message of 5000 characters each written as two code points.
  const std::string email = std::string(254 - std::string("@example.com").size(), 'a') + "@example.com";
  std::string message;
  // "e" and U+0301 are two code points and three bytes but one visible character, so the text sits
  // at the limit of 5000 with 10,000 code points and 15,000 bytes. It has to arrive unchanged,
  // without being composed to U+00E9.
  for (int i = 0; i < 5000; ++i) message += "e\u0301";
  answer(test::FakeReply::json({{"ticket", "T-1"}}));
  EXPECT_EQ(HelpDesk::send(email, "question", message, std::nullopt), "T-1");
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].json()["message"], message);
}

TEST_F(HelpDeskSend, SendsTheTrimmedFormWithoutDetails) {
  answer(test::FakeReply::json({{"ticket", "T-42"}, {"extra", true}}));
  EXPECT_EQ(HelpDesk::send(" \u00A0ana@example.com\n", "bug", "\n  It broke.\t\n", std::nullopt), "T-42");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // The whole object is compared, so a "meta" key, even a null one, would fail the test when no
  // details are given.
  EXPECT_EQ(
      sent[0].json(),
      (Json{{"email", "ana@example.com"}, {"topic", "bug"}, {"message", "It broke."}, {"source", "app"}}));
  EXPECT_EQ(HelpDesk::supportURL(), "https://" MORVI_MAKER_HOST "/api/support");
}

TEST_F(HelpDeskSend, SendsTheDetailsWhenGiven) {
  const HelpDesk::Meta meta = HelpDesk::meta("1.4.2", {"ga4"}, 1, kDebian, "en_US");
  answer(test::FakeReply::json({{"ticket", "T-7"}}));
  EXPECT_EQ(HelpDesk::send("ana@example.com", "idea", "More charts", meta), "T-7");
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].json()["meta"], meta.toJson());
}

TEST_F(HelpDeskSend, TicketIsCutTo40Characters) {
  std::string ticket;
  // Each of these characters takes two bytes, so a cut at 40 bytes would leave only 20 of them.
  // The wanted ticket has 40 characters in 80 bytes.
  for (int i = 0; i < 45; ++i) ticket += "\u00E9";
  answer(test::FakeReply::json({{"ticket", ticket}}));
  std::string want;
  for (int i = 0; i < 40; ++i) want += "\u00E9";
  EXPECT_EQ(HelpDesk::send("ana@example.com", "bug", "x", std::nullopt), want);
}

TEST_F(HelpDeskSend, AnswersWithoutATicketFail) {
  const std::string longError(500, 'e');
  struct Case {
    test::FakeReply reply;
    Kind kind;
    std::string message;
  };
  // A ticket counts only as a non-empty string in a 200 answer; even a 201 with a good ticket
  // fails. For 400 and 429 the server's own error text is passed on if it is a string, cut to 300
  // characters in the 429 row. At 422 that text is ignored in favour of the fixed sentence.
  const Case cases[] = {
      {test::FakeReply::json({{"ticket", ""}}), Kind::provider,
       "Support did not answer (200). Try again in a moment."},
      {test::FakeReply::json({{"ticket", 12}}), Kind::provider,
       "Support did not answer (200). Try again in a moment."},
      {test::FakeReply::text("T-1"), Kind::provider, "Support did not answer (200). Try again in a moment."},
      {test::FakeReply::json({{"ticket", "T-1"}}, 201), Kind::provider,
       "Support did not answer (201). Try again in a moment."},
      {test::FakeReply{.status = 429,
                       .body = Json{{"error", longError}}.dump(),
                       .headers = {{"Content-Type", "application/json"}, {"Retry-After", "30"}}},
       Kind::rateLimited, longError.substr(0, 300)},
      {test::FakeReply::json(Json::object(), 429), Kind::rateLimited,
       "Too many messages in a short time. Wait a few minutes and try again."},
      {test::FakeReply::json({{"error", "Address bounced."}}, 400), Kind::invalid, "Address bounced."},
      {test::FakeReply::json({{"error", {{"message", "x"}}}}, 400), Kind::invalid,
       "The message was not accepted. Check the email address and try again."},
      {test::FakeReply::text("<html>", 400), Kind::invalid,
       "The message was not accepted. Check the email address and try again."},
      {test::FakeReply::json({{"error", "Unprocessable."}}, 422), Kind::provider,
       "Support did not answer (422). Try again in a moment."},
      {test::FakeReply::json(Json::array(), 500), Kind::provider,
       "Support did not answer (500). Try again in a moment."},
      {test::FakeReply::connectionLost(), Kind::network,
       "The message could not be sent. Check your connection and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    answer(c.reply);
    const MorviError error =
        test::thrownError([] { HelpDesk::send("ana@example.com", "bug", "x", std::nullopt); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    // One row sends Retry-After: 30, and even then the error must not carry a retry time.
    EXPECT_FALSE(error.retryAfter());
  }
}

}  // namespace
}  // namespace morvi
