#include <string>
#include <vector>

#include "app/requests/request_fixture.h"
#include "core/services/help_desk.h"

namespace morvi::test {
namespace {

class SupportRequestTest : public RequestTest {};

TEST_F(SupportRequestTest, OpenExternalGoesOnlyToTheMakersSite) {
  const std::string host = MORVI_MAKER_HOST;
  struct Case {
    Json url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://" + host + "/", true},
      {"https://" + host + "/docs/setup?from=app#keys", true},
      {"https://" + host + ":443/pricing", true},
      {"http://" + host + "/", false},
      {"HTTPS://" + host + "/", false},
      {"https://www." + host + "/", false},
      {"https://" + host + ".example.com/", false},
      {"https://example.com/" + host, false},
      {"https://example.com\\@" + host + "/", false},
      {"https:///" + host, false},
      {"javascript:alert(1)", false},
      {"", false},
      {42, false},
  };
  for (const auto& c : cases) {
    const size_t before = fake.shell.openedUris().size();
    if (c.opened) {
      EXPECT_EQ(ok("openExternal", {{"url", c.url}}), Json()) << c.url.dump();
      ASSERT_EQ(fake.shell.openedUris().size(), before + 1) << c.url.dump();
      EXPECT_EQ(fake.shell.openedUris().back(), c.url.get<std::string>());
    } else {
      EXPECT_EQ(failure("openExternal", {{"url", c.url}}), "That link is not allowed.") << c.url.dump();
      EXPECT_EQ(fake.shell.openedUris().size(), before) << c.url.dump();
    }
  }
}

TEST_F(SupportRequestTest, OpenInSourceOpensOnlyHttpsPagesOfTrackedProjects) {
  const std::string projectId = trackProject();
  struct Case {
    std::optional<std::string> page;
    std::string projectId;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://dashboard.stripe.com/acct_1", projectId, true},
      {"http://dashboard.stripe.com/acct_1", projectId, false},
      {"dashboard.stripe.com/acct_1", projectId, false},
      {"https://dash board", projectId, false},
      {std::nullopt, projectId, false},
      {"https://dashboard.stripe.com/acct_1", "prj_untracked", false},
  };
  for (const auto& c : cases) {
    connector(Provider::stripe).setPage(c.page);
    const size_t before = fake.shell.openedUris().size();
    EXPECT_EQ(ok("openInSource", {{"projectId", c.projectId}}), Json());
    EXPECT_EQ(fake.shell.openedUris().size(), before + (c.opened ? 1 : 0)) << c.page.value_or("(none)");
  }
  EXPECT_EQ(fake.shell.openedUris(), std::vector<std::string>{"https://dashboard.stripe.com/acct_1"});
}

TEST_F(SupportRequestTest, SupportMessagesCarryTheDetailsOnlyWhenAllowed) {
  trackProject(Provider::stripe);
  trackProject(Provider::stripe);
  const Json meta = ok("supportMeta");
  EXPECT_EQ(meta.at("appVersion"), "dev");
  EXPECT_EQ(meta.at("sources"), Json::array({"stripe"}));
  EXPECT_EQ(meta.at("displays"), 1);
  EXPECT_EQ(meta.at("arch"), std::string(HelpDesk::arch));

  auto& provider = FakeProvider::shared();
  provider.replyAlways("POST", MORVI_MAKER_HOST, "/api/support", FakeReply::json({{"ticket", "T-100"}}));
  const Json message = {{"email", "ann@example.com"}, {"topic", "bug"}, {"message", "The chart is empty."}};

  EXPECT_EQ(ok("supportSend", message), (Json{{"ticket", "T-100"}}));
  Json withMeta = message;
  withMeta["includeMeta"] = true;
  ok("supportSend", withMeta);
  const auto sent = provider.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(Json::parse(sent[0].body).contains("meta"));
  EXPECT_EQ(Json::parse(sent[1].body).at("meta"), meta);

  // The help desk's own checks reach the page as they are; nothing is sent then.
  EXPECT_EQ(failure("supportSend", {{"email", "ann"}, {"topic", "bug"}, {"message", "x"}}),
            "Enter the email address we should reply to.");
  EXPECT_EQ(provider.requests().size(), 2u);
}

TEST_F(SupportRequestTest, DiagnosticsAreSavedWhereTheUserSays) {
  EXPECT_EQ(ok("exportDiagnostics"), (Json{{"saved", false}}));
  const auto file = configHome / "report.txt";
  fake.dialogs.answerNextSave(file.string());
  EXPECT_EQ(ok("exportDiagnostics"), (Json{{"saved", true}}));
  EXPECT_FALSE(readText(file).empty());
}

TEST_F(SupportRequestTest, WindowRequestsReachTheApplicationWindow) {
  auto* window = fake.windows.appWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ok("zoomWindow"), Json());
  EXPECT_EQ(ok("dragWindow"), Json());
  EXPECT_EQ(ok("revealDesktop"), Json());
  statePushes();
  EXPECT_EQ(ok("checkForUpdates"), Json());
  EXPECT_EQ(window->zoomCount(), 1);
  EXPECT_EQ(window->dragCount(), 1);
  EXPECT_EQ(fake.shell.toggleDesktopCount(), 1);
  EXPECT_EQ(statePushes(), 1u);

  // The page goes with its window, so no answer reaches it.
  appView().send(R"({"op":"closeWindow"})");
  settle();
  EXPECT_EQ(fake.windows.appWindow(), nullptr);

  // With no window left, a page elsewhere asking for it changes nothing.
  LooseHost page(*app, WebHost::Mode::app);
  for (const auto& op : {"closeWindow", "zoomWindow", "dragWindow"}) {
    const auto reply = request(page.view, op);
    ASSERT_TRUE(reply.has_value()) << op;
    EXPECT_EQ(reply->value("ok", false), true) << op;
  }
  EXPECT_EQ(fake.windows.appWindow(), nullptr);
}

}  // namespace
}  // namespace morvi::test
