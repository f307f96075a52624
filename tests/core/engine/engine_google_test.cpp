#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

constexpr const char* kAccountItem = "google.me@example.com";

class EngineGoogle : public test::EngineFixture {
 protected:
  Engine::OpenURL opener() {
    return [this](const std::string& url) { opened.push_back(url); };
  }
  bool hasItem(const std::string& ref) { return Keychain::get(ref).has_value(); }

  std::vector<std::string> opened;
};

TEST_F(EngineGoogle, ReusedAccountConnectsWithoutSigningIn) {
  Keychain::set(kAccountItem, {{"refresh_token", "rt0"}});
  connector(Provider::gsc).setListing({{"sc-domain:example.com", "example.com", "", {}}});
  const auto pending = engine->connectGoogle(Provider::gsc, "me@example.com", opener());

  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(pending.source.secretRef, kAccountItem);
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
  EXPECT_EQ(pending.projects.size(), 1u);
  EXPECT_EQ(store->sources(), std::vector<SourceRecord>{pending.source});
  EXPECT_EQ(connector(Provider::gsc).listings(), (std::vector<StringMap>{{{"refresh_token", "rt0"}}}));
}

TEST_F(EngineGoogle, ReuseWithTheKeyringLockedSaysSoWithoutSigningIn) {
  Keychain::set(kAccountItem, {{"refresh_token", "rt0"}});
  secrets->setUnavailable(5);
  const auto error = test::thrownError([&] { engine->connectGoogle(Provider::gsc, "me@example.com", opener()); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), Keychain::unavailableMessage);
  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(store->sources().empty());
}

TEST_F(EngineGoogle, ExistingSourceOfTheAccountIsOfferedAgain) {
  const auto existing = addSource("src_gsc", Provider::gsc, kAccountItem);
  const auto before = test::readText(home.file("sources.json"));
  const auto pending = engine->connectGoogle(Provider::gsc, "me@example.com", opener());
  EXPECT_EQ(pending.source, existing);
  EXPECT_EQ(pending.note, "Already connected; pick the projects to track.");
  EXPECT_EQ(test::readText(home.file("sources.json")), before);

  connector(Provider::gsc).failListing(std::make_exception_ptr(MorviError(Kind::network, "Offline.")));
  EXPECT_THROW(engine->connectGoogle(Provider::gsc, "me@example.com", opener()), MorviError);
  EXPECT_EQ(store->sources().size(), 1u);
  EXPECT_TRUE(hasItem(kAccountItem));
}

TEST_F(EngineGoogle, MissingItemMeansAFullSignInAndAccountsCompareWithCase) {
  addSource("src_ga", Provider::ga4, "google.Me@example.com");
  store->updateSource("src_ga", [](SourceRecord& source) { source.account = "Me@example.com"; });
  signInEmail = "me@example.com";
  const auto pending = engine->connectGoogle(Provider::ga4, "gone@example.com", opener());

  ASSERT_EQ(signIns.size(), 1u);
  EXPECT_EQ(signIns[0], GoogleOAuth::scopes());
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_NE(pending.source.id, "src_ga");
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.source.secretRef, kAccountItem);
  EXPECT_EQ(Keychain::get(kAccountItem)->at("access_token"), "at-me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
}

// A sign-in where the user left the source's box unticked keeps nothing: the account's stored
// tokens go on serving its other sources.
TEST_F(EngineGoogle, ANarrowerSignInLeavesTheAccountsTokensAlone) {
  addSource("src_gsc", Provider::gsc, kAccountItem, {{"refresh_token", "rt0"}, {"scopes", "openid"}});
  struct Case {
    Provider provider;
    std::string granted;
    std::string message;
  };
  for (const Case& c : {Case{Provider::ga4, "https://www.googleapis.com/auth/webmasters.readonly openid email",
                             "Google did not grant access to " + connector(Provider::ga4).info().name +
                                 ". Sign in again and allow it on Google's screen."},
                        Case{Provider::gsc, "https://www.googleapis.com/auth/analytics.readonly openid email",
                             "Google did not grant access to " + connector(Provider::gsc).info().name +
                                 ". Sign in again and allow it on Google's screen."}}) {
    grantedScopes = c.granted;
    const MorviError error = test::thrownError([&] { engine->connectGoogle(c.provider, std::nullopt, opener()); });
    EXPECT_EQ(error.kind(), Kind::auth);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(Keychain::get(kAccountItem), (StringMap{{"refresh_token", "rt0"}, {"scopes", "openid"}}));
    EXPECT_EQ(store->sources().size(), 1u);
  }
}

TEST_F(EngineGoogle, FailedListingRemovesTheNewSourceAndItsItemUnlessShared) {
  connector(Provider::ga4).failListing(std::make_exception_ptr(MorviError(Kind::auth, "No Analytics access.")));
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_TRUE(store->sources().empty());
  EXPECT_FALSE(hasItem(kAccountItem));

  addSource("src_gsc", Provider::gsc, kAccountItem);
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_EQ(store->sources().size(), 1u);
  EXPECT_TRUE(hasItem(kAccountItem));
}

TEST_F(EngineGoogle, FailedSignInStoresNothing) {
  signInError = std::make_exception_ptr(MorviError(Kind::auth, "Google sign-in was cancelled."));
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_THROW(engine->connectGoogleChannel(Provider::youtube, opener()), MorviError);
  EXPECT_TRUE(store->sources().empty());
  EXPECT_FALSE(hasItem(kAccountItem));
}

struct ChannelCase {
  std::vector<std::string> channels;
  std::string account;
};

class EngineYouTube : public EngineGoogle, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(EngineYouTube, NamesTheSourceAfterItsOnlyChannel) {
  std::vector<RemoteProject> listing;
  for (const auto& name : GetParam().channels) listing.push_back({"UC" + name, name, "", {}});
  connector(Provider::youtube).setListing(listing);
  const auto pending = engine->connectGoogleChannel(Provider::youtube, opener());

  EXPECT_EQ(signIns.at(0), (std::vector<std::string>{"https://www.googleapis.com/auth/yt-analytics.readonly",
                                                     "https://www.googleapis.com/auth/youtube.readonly", "openid",
                                                     "email"}));
  EXPECT_EQ(pending.source.account, GetParam().account);
  EXPECT_EQ(pending.source.secretRef, "src." + pending.source.id);
  EXPECT_EQ(pending.projects, listing);
  EXPECT_EQ(pending.note, "Connected read-only.");
  EXPECT_EQ(Keychain::get(pending.source.secretRef)->at("refresh_token"), "rt");
  EXPECT_EQ(store->sources(), std::vector<SourceRecord>{pending.source});
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineYouTube,
                         ::testing::Values(ChannelCase{{"Cooking"}, "Cooking"},
                                           ChannelCase{{"Cooking", "Travel"}, "me@example.com"}));

TEST_F(EngineGoogle, YouTubeIdentityWithoutChannelLeavesNoItem) {
  try {
    engine->connectGoogleChannel(Provider::youtube, opener());
    FAIL() << "no error";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(),
              "That Google identity has no YouTube channel. Sign in again and pick the channel on Google's screen.");
  }
  const auto listed = connector(Provider::youtube).listedSources();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(hasItem(listed[0].secretRef));
  EXPECT_TRUE(store->sources().empty());

  connector(Provider::youtube).failListing(std::make_exception_ptr(MorviError(Kind::network, "Offline.")));
  EXPECT_THROW(engine->connectGoogleChannel(Provider::youtube, opener()), MorviError);
  EXPECT_FALSE(hasItem(connector(Provider::youtube).listedSources().back().secretRef));
  EXPECT_TRUE(store->sources().empty());
}

class EngineGoogleScoped : public EngineGoogle {
 protected:
  EngineGoogleScoped() {
    auto& info = connector(Provider::googleads).editInfo();
    info.fields = {ConnectField{"customer", "Customer ID", "", false, false},
                   ConnectField{"manager", "Manager ID", "", false, true},
                   ConnectField{"access_token", "Token", "", true, true}};
  }
  const std::vector<std::string> scopes{"https://www.googleapis.com/auth/adwords", "openid", "email"};
};

TEST_F(EngineGoogleScoped, BlankRequiredFieldFailsBeforeTheBrowserOpens) {
  for (const char* blank : {"", " \n\t ", "\u3000"}) {
    try {
      engine->connectGoogleScoped(Provider::googleads, scopes, {{"customer", blank}}, opener());
      FAIL() << "no error";
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), Kind::invalid);
      EXPECT_EQ(error.message(), "Customer ID is needed.");
    }
  }
  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(EngineGoogleScoped, KeepsTrimmedFieldsBesideTheTokensWhichWin) {
  connector(Provider::googleads).setListing({{"123", "Ads", "", {}}});
  const auto pending = engine->connectGoogleScoped(
      Provider::googleads, scopes,
      {{"customer", "  123-456 \n"}, {"manager", " "}, {"access_token", "typed"}, {"stray", "x"}}, opener());

  EXPECT_EQ(signIns.at(0), scopes);
  EXPECT_EQ(pending.source.secretRef, "src." + pending.source.id);
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
  std::string granted;
  for (const auto& scope : scopes) granted += (granted.empty() ? "" : " ") + scope;
  EXPECT_EQ(*Keychain::get(pending.source.secretRef),
            (StringMap{{"access_token", "at-me@example.com"},
                       {"customer", "123-456"},
                       {"refresh_token", "rt"},
                       {"scopes", granted}}));
  EXPECT_EQ(store->sources().size(), 1u);
}

TEST_F(EngineGoogleScoped, FailedListingLeavesNoItemAndNoSource) {
  connector(Provider::googleads).failListing(std::make_exception_ptr(MorviError(Kind::provider, "No account.")));
  EXPECT_THROW(engine->connectGoogleScoped(Provider::googleads, scopes, {{"customer", "1"}}, opener()), MorviError);
  EXPECT_FALSE(hasItem(connector(Provider::googleads).listedSources().at(0).secretRef));
  EXPECT_TRUE(store->sources().empty());
}

}  // namespace
}  // namespace morvi
