#include <filesystem>
#include <string>
#include <vector>

#include "app/requests/request_fixture.h"
#include "core/google/google_oauth.h"
#include "core/support/paths.h"
#include "desktop/login_item.h"

namespace morvi::test {
namespace {

class SettingsRequestTest : public RequestTest {
 protected:
  // The settings member as the settings document writes it.
  Json stored(const std::string& member) {
    const Json settings = Json(app->store().settings().toJson());
    return settings.contains(member) ? settings.at(member) : Json();
  }

  std::optional<StringMap> ownSecret() { return Keychain::get(std::string(GoogleOAuth::ownClientRef)); }
};

// Each member on its own: a value outside its list, of another type or too long leaves the
// setting as it was; an accepted value is stored as sent.
TEST_F(SettingsRequestTest, AcceptsOrIgnoresEachMember) {
  app->store().saveDashboard(dashboard("dash_main"));
  const std::string twentyAccented = [] {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\xC3\xA9";  // é: two bytes, one character
    return text;
  }();
  struct Case {
    Json args;
    std::string member;
    Json expected;
  };
  const std::vector<Case> cases = {
      {{{"refreshMinutes", 10}}, "refreshMinutes", 5},
      {{{"refreshMinutes", "15"}}, "refreshMinutes", 5},
      {{{"refreshMinutes", 15}}, "refreshMinutes", 15},
      {{{"refreshMinutes", 30.7}}, "refreshMinutes", 30},
      {{{"refreshMinutes", 0}}, "refreshMinutes", 0},
      {{{"batteryMultiplier", 3}}, "batteryMultiplier", 2},
      {{{"batteryMultiplier", 4}}, "batteryMultiplier", 4},
      {{{"animate", "no"}}, "animate", true},
      {{{"animate", false}}, "animate", false},
      {{{"privacy", "blurry"}}, "privacy", "off"},
      {{{"privacy", "numbers"}}, "privacy", "numbers"},
      {{{"privacyLevel", "off"}}, "privacyLevel", "sensitive"},
      {{{"privacyLevel", "hidden"}}, "privacyLevel", "hidden"},
      {{{"appearance", "blue"}}, "appearance", "light"},
      {{{"appearance", "system"}}, "appearance", "system"},
      {{{"defaultDashboard", "dash_gone"}}, "defaultDashboard", ""},
      {{{"defaultDashboard", "dash_main"}}, "defaultDashboard", "dash_main"},
      {{{"defaultDashboard", ""}}, "defaultDashboard", "dash_main"},
      {{{"currency", "EURO"}}, "currency", ""},
      {{{"currency", "EUR"}}, "currency", "EUR"},
      {{{"currency", ""}}, "currency", ""},
      {{{"weekStart", "friday"}}, "weekStart", ""},
      {{{"weekStart", "sunday"}}, "weekStart", "sunday"},
      {{{"numberLocale", std::string(21, 'x')}}, "numberLocale", ""},
      {{{"numberLocale", twentyAccented}}, "numberLocale", twentyAccented},
      {{{"googleClientId", std::string(200, 'c')}}, "googleClientId", ""},
      {{{"googleClientId", std::string(199, 'c')}}, "googleClientId", std::string(199, 'c')},
      // Neither the display map nor the log access changes through this request.
      {{{"displays", {{"display-0", "off"}}}}, "displays", Json::object()},
      {{{"tokenAccess", true}}, "tokenAccess", false},
      {{{"googleClientSecret", "shh"}}, "googleClientSecret", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok("setSettings", c.args), Json()) << c.args.dump();
    EXPECT_EQ(stored(c.member), c.expected) << c.args.dump();
  }
}

TEST_F(SettingsRequestTest, HeadlineIsSetOnlyForATrackedProject) {
  const std::string project = trackProject();
  const Json query = {{"projectId", project}, {"metric", "revenue"}, {"kind", "total"}, {"range", "7d"}};
  const Json headline = {{"query", query}, {"label", "Revenue"}};

  ok("setSettings", {{"headline", headline}});
  EXPECT_EQ(stored("headline"), headline);

  Json untracked = headline;
  untracked["query"]["projectId"] = "prj_elsewhere1";
  struct Case {
    Json value;
    const char* why;
  };
  for (const auto& c : std::vector<Case>{{nullptr, "null"},
                                         {untracked, "untracked project"},
                                         {{{"label", "no query"}}, "not decodable"},
                                         {"Revenue", "not an object"}}) {
    ok("setSettings", {{"headline", headline}});
    ok("setSettings", {{"headline", c.value}});
    EXPECT_EQ(stored("headline"), Json()) << c.why;
  }
  // Without the member the headline stays.
  ok("setSettings", {{"headline", headline}});
  ok("setSettings", {{"animate", false}});
  EXPECT_EQ(stored("headline"), headline);
}

TEST_F(SettingsRequestTest, ClientSecretLivesInTheKeyringOnly) {
  ok("setSettings", {{"googleClientSecret", "s3cret"}});
  EXPECT_EQ(ownSecret(), (StringMap{{"secret", "s3cret"}}));
  EXPECT_TRUE(app->ownClientSecretStored());
  EXPECT_EQ(stored("googleClientSecret"), "");
  EXPECT_EQ(test::readText(home.file("settings.json")).find("s3cret"), std::string::npos);

  // The mask the state document shows, and a text too long, leave the item alone.
  ok("setSettings", {{"googleClientSecret", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}});
  ok("setSettings", {{"googleClientSecret", std::string(200, 's')}});
  EXPECT_EQ(ownSecret(), (StringMap{{"secret", "s3cret"}}));

  ok("setSettings", {{"googleClientSecret", ""}});
  EXPECT_EQ(ownSecret(), std::nullopt);
  EXPECT_FALSE(app->ownClientSecretStored());
}

// The keyring refusing the secret fails the request, but what was saved with it is followed and
// shown: the page must not keep showing settings that are no longer the stored ones.
TEST_F(SettingsRequestTest, KeyringRefusalStillPushesTheSavedSettings) {
  statePushes();
  keyring->setUnavailable(7);
  EXPECT_EQ(failure("setSettings",
                    {{"googleClientSecret", "s3cret"}, {"refreshMinutes", 15}, {"privacy", "numbers"}}),
            "The keyring refused to save this credential (7).");
  EXPECT_EQ(stored("refreshMinutes"), 15);
  EXPECT_GE(statePushes(), 1u);
  const Json state = app->stateObject(nullptr);
  EXPECT_EQ(state.at("settings").at("refreshMinutes"), 15);
  EXPECT_FALSE(app->ownClientSecretStored());
  keyring->setUnavailable(std::nullopt);
  EXPECT_EQ(ownSecret(), std::nullopt);
}

TEST_F(SettingsRequestTest, PrivacyMemberMakesTheLevelTheUsersChoice) {
  app->setPrivacy("sensitive", true);
  ASSERT_TRUE(app->autoPrivacy());
  // Even a level that is not accepted counts as the user's hand on the filter.
  ok("setSettings", {{"privacy", "blurry"}});
  EXPECT_FALSE(app->autoPrivacy());
  EXPECT_EQ(stored("privacy"), "sensitive");
}

TEST_F(SettingsRequestTest, FollowUpsReachLoginItemHotKeysAndPages) {
  ok("setSettings", {{"launchAtLogin", true}});
  EXPECT_TRUE(LoginItem::enabled());
  ok("setSettings", {{"launchAtLogin", false}});
  EXPECT_FALSE(LoginItem::enabled());

  // Both default combinations are bound at start; an empty reveal text is stored and binds none.
  ASSERT_EQ(fake.hotKeys.boundCount(), 2u);
  ok("setSettings", {{"hotkeyReveal", ""}});
  EXPECT_EQ(stored("hotkeyReveal"), "");
  EXPECT_EQ(fake.hotKeys.boundCount(), 1u);

  // Nothing accepted still writes the file once and tells the pages.
  std::filesystem::remove(home.file("settings.json"));
  statePushes();
  ok("setSettings", Json::object());
  EXPECT_TRUE(std::filesystem::exists(home.file("settings.json")));
  EXPECT_EQ(statePushes(), 1u);
}

}  // namespace
}  // namespace morvi::test
