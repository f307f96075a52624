/*
 * Runs the engine's Google connect calls against scripted connectors, a recorded sign-in and a
 * test keyring, then checks what remains in the keyring and the source store. Sources made by
 * connectGoogle share one keyring item per account, while connectGoogleChannel and
 * connectGoogleScoped give a source an item of its own. A test scripts the connector's listing or
 * answers before it connects, because connecting lists the projects before it returns. The
 * recorded signIns and opened URLs tell whether the consent flow ran or stored tokens were reused.
 * A connect that fails or is stopped must leave earlier tokens and sources as they were.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

// Item that the account's sources share: "google." and then the account's address, so a ga4 and a
// gsc source of one account read with the same tokens.
constexpr const char* kAccountItem = "google.me@example.com";
constexpr const char* kAnalytics = "https://www.googleapis.com/auth/analytics.readonly";
constexpr const char* kSearch = "https://www.googleapis.com/auth/webmasters.readonly";
// Compared as one string with the item's "scopes" value after a sign-in, so the order and the
// single spaces between the scopes matter.
const std::string kBoth = std::string(kAnalytics) + " " + kSearch + " openid email";
constexpr const char* kRevoked = "Google access was revoked or has expired. Sign in again.";

class EngineGoogle : public test::EngineFixture {
 protected:
  // Records the URL instead of launching a browser, so a test can count the consent pages. The
  // callback holds the fixture's pointer and must not be used after the test ends.
  Engine::OpenURL opener() {
    return [this](const std::string& url) { opened.push_back(url); };
  }
  bool hasItem(const std::string& ref) { return Keychain::get(ref).has_value(); }

  std::vector<std::string> opened;
};

TEST_F(EngineGoogle, ReusedAccountConnectsWithoutSigningIn) {
  // Only the search scope is stored, without openid or email. That is enough for gsc: reuse
  // depends on the scope the provider reads with, not on the full set.
  const StringMap stored{{"refresh_token", "rt0"}, {"scopes", kSearch}};
  Keychain::set(kAccountItem, stored);
  connector(Provider::gsc).setListing({{"sc-domain:example.com", "example.com", "", {}}});
  const auto pending = engine->connectGoogle(Provider::gsc, "me@example.com", opener());

  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(pending.source.secretRef, kAccountItem);
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
  EXPECT_EQ(pending.projects.size(), 1u);
  EXPECT_EQ(store->sources(), std::vector<SourceRecord>{pending.source});
  // The listing received the stored map unchanged, which shows that the reused tokens themselves
  // were handed to the connector.
  EXPECT_EQ(connector(Provider::gsc).listings(), std::vector<StringMap>{stored});
}

// The stored account never granted what the provider reads: Google's consent page comes first,
// asking for everything the account's sources read.
TEST_F(EngineGoogle, AnAccountLackingTheProvidersScopeGoesThroughConsent) {
  const StringMap analyticsOnly{{"refresh_token", "rt0"}, {"scopes", kAnalytics}};
  // The account has an item already, so a check for its presence alone would reuse it; only its
  // scopes show that gsc cannot read with it.
  addSource("src_ga", Provider::ga4, kAccountItem, analyticsOnly);
  connector(Provider::gsc).setListing({{"sc-domain:example.com", "example.com", "", {}}});
  const auto pending = engine->connectGoogle(Provider::gsc, "me@example.com", opener());

  ASSERT_EQ(signIns.size(), 1u);
  // The full set is requested, not just the search scope, because the new tokens go into the item
  // src_ga reads with as well.
  EXPECT_EQ(signIns[0], GoogleOAuth::scopes());
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
  EXPECT_EQ(Keychain::get(kAccountItem)->at("scopes"), kBoth);
  EXPECT_EQ(store->sources().size(), 2u);
}

TEST_F(EngineGoogle, ReuseWithTheKeyringLockedSaysSoWithoutSigningIn) {
  // The item has to be written while the keyring still answers, so the lock comes after it.
  Keychain::set(kAccountItem, {{"refresh_token", "rt0"}});
  secrets->setUnavailable(5);
  const auto error = test::thrownError([&] { engine->connectGoogle(Provider::gsc, "me@example.com", opener()); });
  EXPECT_EQ(error.kind(), Kind::auth);
  // A locked keyring must not pass for a missing item. A missing item leads to a full sign-in, and
  // here the account's tokens do exist.
  EXPECT_EQ(error.message(), Keychain::unavailableMessage);
  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(store->sources().empty());
}

TEST_F(EngineGoogle, ExistingSourceOfTheAccountIsOfferedAgain) {
  const auto existing =
      addSource("src_gsc", Provider::gsc, kAccountItem, {{"refresh_token", "rt0"}, {"scopes", kSearch}});
  // The text of the file is kept, not just the records, so a rewrite that altered the order or a
  // field would show too.
  const auto before = test::readText(home.file("sources.json"));
  const auto pending = engine->connectGoogle(Provider::gsc, "me@example.com", opener());
  EXPECT_EQ(pending.source, existing);
  EXPECT_EQ(pending.note, "Already connected; pick the projects to track.");
  EXPECT_EQ(test::readText(home.file("sources.json")), before);

  // A failed listing removes a source that the same connect has just made. This source was there
  // before, so neither it nor its tokens may go.
  connector(Provider::gsc).failListing(std::make_exception_ptr(MorviError(Kind::network, "Offline.")));
  EXPECT_THROW(engine->connectGoogle(Provider::gsc, "me@example.com", opener()), MorviError);
  EXPECT_EQ(store->sources().size(), 1u);
  EXPECT_TRUE(hasItem(kAccountItem));
}

TEST_F(EngineGoogle, MissingItemMeansAFullSignInAndAccountsCompareWithCase) {
  addSource("src_ga", Provider::ga4, "google.Me@example.com");
  // The record's account gets the same capital M as its item, so both differ from the address that
  // signs in by case alone.
  store->updateSource("src_ga", [](SourceRecord& source) { source.account = "Me@example.com"; });
  signInEmail = "me@example.com";
  // No item exists for the requested account, so a sign-in runs. The user ends up as a different
  // account there, and the address that signed in, not the requested one, names the source and its
  // item.
  const auto pending = engine->connectGoogle(Provider::ga4, "gone@example.com", opener());

  ASSERT_EQ(signIns.size(), 1u);
  EXPECT_EQ(signIns[0], GoogleOAuth::scopes());
  EXPECT_EQ(opened.size(), 1u);
  // If case were ignored, the sign-in would match src_ga's account and that source would be
  // offered again instead of a new one.
  EXPECT_NE(pending.source.id, "src_ga");
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.source.secretRef, kAccountItem);
  EXPECT_EQ(Keychain::get(kAccountItem)->at("access_token"), "at-me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
}

// A sign-in where the user left a box unticked that this source or another source of the account
// reads with keeps nothing: the account's stored tokens go on serving its sources.
TEST_F(EngineGoogle, ANarrowerSignInLeavesTheAccountsTokensAlone) {
  const StringMap stored{{"refresh_token", "rt0"}, {"scopes", kBoth}};
  addSource("src_gsc", Provider::gsc, kAccountItem, stored);
  struct Case {
    Provider provider;
    std::string granted;
    std::string message;
  };
  // The stored tokens cover both providers and src_gsc reads with the search scope. Granting ga4
  // only search names ga4 alone, as gsc would still work. Granting it only analytics serves ga4
  // but would break src_gsc, so gsc is named. Granting neither names both, with "them" for "it".
  // In the last case gsc is the requested provider and also the existing source, and is named
  // once.
  for (
      const Case& c :
      {Case{Provider::ga4, std::string(kSearch) + " openid email",
            "Google did not grant access to ga4. Sign in again and allow it on Google's screen."},
       Case{
           Provider::ga4, std::string(kAnalytics) + " openid email",
           "Google did not grant access to gsc. The earlier sign-in stays, so that this account's gsc source "
           "keeps working. Sign in again and allow it on Google's screen."},
       Case{Provider::ga4, "openid email",
            "Google did not grant access to ga4 and gsc. The earlier sign-in stays, so that this account's "
            "gsc source keeps working. Sign in again and allow them on Google's screen."},
       Case{
           Provider::gsc, std::string(kAnalytics) + " openid email",
           "Google did not grant access to gsc. The earlier sign-in stays, so that this account's gsc source "
           "keeps working. Sign in again and allow it on Google's screen."}}) {
    SCOPED_TRACE(c.granted);
    grantedScopes = c.granted;
    // With no account given the engine goes to the sign-in, although the keyring holds an item for
    // the account that will sign in.
    const MorviError error = test::thrownError([&] { engine->connectGoogle(c.provider, std::nullopt, opener()); });
    EXPECT_EQ(error.kind(), Kind::auth);
    EXPECT_EQ(error.message(), c.message);
    // The whole map is compared, so neither the new tokens nor the narrower scopes may have
    // reached the item, even for a moment that outlasts the call.
    EXPECT_EQ(Keychain::get(kAccountItem), stored);
    EXPECT_EQ(store->sources().size(), 1u);
  }
}

// Google revoked the account: its sources fail. Signing in again reads every source of the account
// with the new tokens at once, and their statuses follow; other sources are left alone.
TEST_F(EngineGoogle, SigningInAgainReadsEverySourceOfTheAccountAtOnce) {
  // The scopes would suffice for both providers, so it is the refused mark that keeps the engine
  // from reusing this item and sends it to a sign-in.
  const StringMap dead{{"refresh_token", "rt0"}, {"scopes", kBoth}, {"refused", "1"}};
  addSource("src_ga", Provider::ga4, kAccountItem, dead);
  addSource("src_gsc", Provider::gsc, kAccountItem, dead);
  addSource("src_stripe");
  connector(Provider::ga4).answerAll(test::throwing(Kind::auth, kRevoked));
  connector(Provider::gsc).answerAll(test::throwing(Kind::auth, kRevoked));
  // Puts both Google sources into the error state, which the two assertions below confirm, so that
  // a later "ok" can only come from a new reading.
  show({query(track("src_ga", {"p"}).front().id), query(track("src_gsc", {"s"}).front().id),
        query(track("src_stripe", {"x"}).front().id)});
  ASSERT_EQ(status("src_ga").message, kRevoked);
  ASSERT_EQ(status("src_gsc").message, kRevoked);

  // The connectors must answer again before the sign-in, since connectGoogle itself sets off the
  // readings and they would otherwise meet the old refusal.
  connector(Provider::ga4).answerAll(test::answerValue(5));
  connector(Provider::gsc).answerAll(test::answerValue(6));
  engine->connectGoogle(Provider::gsc, "me@example.com", opener());
  ASSERT_EQ(signIns.size(), 1u);

  // The readings may still be running when connectGoogle returns, so the statuses are polled. Only
  // gsc was connected, yet ga4 has to recover with it because both use the same item.
  EXPECT_TRUE(
      test::eventually([&] { return status("src_ga").state == "ok" && status("src_gsc").state == "ok"; }));
  for (const Provider provider : {Provider::ga4, Provider::gsc}) {
    const auto calls = connector(provider).calls();
    ASSERT_FALSE(calls.empty());
    // The last call must carry the token from the sign-in; an "ok" alone would not show which
    // tokens were read with, as the scripted answer ignores them.
    EXPECT_EQ(calls.back().secrets.at("access_token"), "at-me@example.com");
  }
  // A reading of src_stripe could still be queued, and checking before the pool is idle might miss
  // it.
  pool->waitIdle();
  EXPECT_TRUE(connector(Provider::stripe).calls().empty());
}

// A reading that began with the tokens a sign-in replaced ends in a refusal of them: that says
// nothing of the source now, which is read again with the new tokens.
TEST_F(EngineGoogle, AReadingWithReplacedTokensEndsInAReadingWithTheNewOnes) {
  addSource("src_ga", Provider::ga4, kAccountItem, {{"refresh_token", "rt0"}, {"scopes", kBoth}});
  const auto project = track("src_ga", {"p"}).front();
  show({query(project.id)});
  const auto gate = std::make_shared<test::Gate>();
  // This reading stops at the gate and throws the refusal once let through, which places the
  // refusal after the sign-in.
  connector(Provider::ga4).answerAll(test::waitingAt(gate, test::throwing(Kind::auth, kRevoked)));
  std::jthread reading([&] { engine->refreshNow("manual", "src_ga"); });
  // The reading must have started with the old tokens before the sign-in replaces them; otherwise
  // the two would not overlap.
  gate->waitArrived();
  // Meant for the reading that follows: the call at the gate has its refusing answer already.
  connector(Provider::ga4).answerAll(test::answerValue(7));
  engine->connectGoogle(Provider::ga4, std::nullopt, opener());
  // The gate opens only after connectGoogle has returned, so the refusal concerns tokens that are
  // no longer in the keyring.
  gate->open();
  reading.join();

  EXPECT_TRUE(test::eventually([&] { return engine->result(query(project.id).key())->value == 7; }));
  pool->waitIdle();
  EXPECT_EQ(status("src_ga").state, "ok");
  // The final state is not enough: an error published in between would tell the user to sign in
  // again just after doing so.
  for (const auto& snapshot : snapshots()) EXPECT_NE(snapshot->sources.at("src_ga").state, "error");
}

TEST_F(EngineGoogle, FailedListingRemovesTheNewSourceAndItsItemUnlessShared) {
  // The sign-in itself succeeds and the listing fails after it, so there is a new source and an
  // item to take back.
  connector(Provider::ga4).failListing(std::make_exception_ptr(MorviError(Kind::auth, "No Analytics access.")));
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_TRUE(store->sources().empty());
  EXPECT_FALSE(hasItem(kAccountItem));

  // The same failure again, but now another source uses the account's item. The clean-up may
  // remove the new ga4 source only and has to leave the item.
  addSource("src_gsc", Provider::gsc, kAccountItem);
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_EQ(store->sources().size(), 1u);
  EXPECT_TRUE(hasItem(kAccountItem));
}

// "Stop waiting" while the projects are listed, after a sign-in or with a stored account: the
// keyring and the sources stay as they were.
TEST_F(EngineGoogle, StoppingWhileTheProjectsAreListedKeepsNothing) {
  const StringMap stored{{"refresh_token", "rt0"}, {"scopes", kBoth}};
  addSource("src_gsc", Provider::gsc, kAccountItem, stored);
  struct Case {
    const char* name;
    Provider provider;
    std::function<Engine::Pending()> connect;
  };
  // Four ways to reach a listing. The second reuses the stored tokens, whose scopes cover ga4; the
  // last two work with an item of their own, which must be gone afterwards.
  const std::vector<Case> cases{
      {"after a sign-in", Provider::ga4,
       [&] { return engine->connectGoogle(Provider::ga4, std::nullopt, opener()); }},
      {"with the stored account", Provider::ga4,
       [&] { return engine->connectGoogle(Provider::ga4, "me@example.com", opener()); }},
      {"a channel", Provider::youtube,
       [&] { return engine->connectGoogleChannel(Provider::youtube, opener()); }},
      {"scoped", Provider::googleads,
       [&] { return engine->connectGoogleScoped(Provider::googleads, {"openid"}, {}, opener()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gate = std::make_shared<test::Gate>();
    connector(c.provider).setListing({{"p1", "P1", "", {}}});
    // The gate is never opened in this test. The listing leaves it through the context's stop
    // token, so if the stop did not reach the listing, the join below would wait forever.
    connector(c.provider).duringListing([gate](const FetchContext& ctx) { gate->pass(ctx.stop); });
    std::optional<MorviError> error;
    std::jthread connecting([&] { error = test::thrownError(c.connect); });
    // Stopping is only of interest once the listing is under way, that is, after the sign-in or
    // the reuse has already happened.
    gate->waitArrived();
    engine->stopGoogleSignIns();
    // The other thread writes the error, so it may be read only after the join.
    connecting.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "Google sign-in was stopped.");
    EXPECT_EQ(Keychain::get(kAccountItem), stored);
    EXPECT_EQ(store->sources().size(), 1u);
    // The connect returned nothing, so the sources the connector was asked to list are the way to
    // learn the name of an item made for them. The shared account item is skipped, as it must
    // still exist.
    for (const auto& listed : connector(c.provider).listedSources()) {
      if (listed.secretRef != kAccountItem) EXPECT_FALSE(hasItem(listed.secretRef));
    }
  }
}

TEST_F(EngineGoogle, FailedSignInStoresNothing) {
  signInError = std::make_exception_ptr(MorviError(Kind::auth, "Google sign-in was cancelled."));
  // Neither call names a stored account, so both depend on the sign-in, and no listing is scripted
  // to stand in for it.
  EXPECT_THROW(engine->connectGoogle(Provider::ga4, std::nullopt, opener()), MorviError);
  EXPECT_THROW(engine->connectGoogleChannel(Provider::youtube, opener()), MorviError);
  EXPECT_TRUE(store->sources().empty());
  EXPECT_FALSE(hasItem(kAccountItem));
}

// The channels are what the listing returns; the account is the name the new source is expected to
// get from them.
struct ChannelCase {
  std::vector<std::string> channels;
  std::string account;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EngineYouTube : public EngineGoogle, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(EngineYouTube, NamesTheSourceAfterItsOnlyChannel) {
  std::vector<RemoteProject> listing;
  // The external id is made distinct from the name: "Cooking" is listed with the id "UCCooking",
  // so a source named after the id would fail the check.
  for (const auto& name : GetParam().channels) listing.push_back({"UC" + name, name, "", {}});
  connector(Provider::youtube).setListing(listing);
  const auto pending = engine->connectGoogleChannel(Provider::youtube, opener());

  // The channel route asks for its own scopes rather than GoogleOAuth::scopes(), and the
  // comparison includes their order.
  EXPECT_EQ(signIns.at(0), (std::vector<std::string>{"https://www.googleapis.com/auth/yt-analytics.readonly",
                                                     "https://www.googleapis.com/auth/youtube.readonly", "openid",
                                                     "email"}));
  EXPECT_EQ(pending.source.account, GetParam().account);
  // The item belongs to this source alone, so a channel's tokens do not replace those the
  // account's other sources share.
  EXPECT_EQ(pending.source.secretRef, "src." + pending.source.id);
  EXPECT_EQ(pending.projects, listing);
  EXPECT_EQ(pending.note, "Connected read-only.");
  EXPECT_EQ(Keychain::get(pending.source.secretRef)->at("refresh_token"), "rt");
  EXPECT_EQ(store->sources(), std::vector<SourceRecord>{pending.source});
}

// One channel gives the source its name. With two, neither name would fit, so the address that
// signed in is used.
INSTANTIATE_TEST_SUITE_P(Engine, EngineYouTube,
                         ::testing::Values(ChannelCase{{"Cooking"}, "Cooking"},
                                           ChannelCase{{"Cooking", "Travel"}, "me@example.com"}));

TEST_F(EngineGoogle, YouTubeIdentityWithoutChannelLeavesNoItem) {
  try {
    // No listing is scripted, so the connector returns no projects. For a channel that is an
    // error, not an empty choice.
    engine->connectGoogleChannel(Provider::youtube, opener());
    FAIL() << "no error";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(),
              "That Google identity has no YouTube channel. Sign in again and pick the channel on Google's screen.");
  }
  // The failed connect returns no source, so its item name is taken from the record the connector
  // was given for the listing.
  const auto listed = connector(Provider::youtube).listedSources();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(hasItem(listed[0].secretRef));
  EXPECT_TRUE(store->sources().empty());

  connector(Provider::youtube).failListing(std::make_exception_ptr(MorviError(Kind::network, "Offline.")));
  EXPECT_THROW(engine->connectGoogleChannel(Provider::youtube, opener()), MorviError);
  // The connector still remembers the listing of the first attempt, so the newest entry is the one
  // that belongs to this attempt.
  EXPECT_FALSE(hasItem(connector(Provider::youtube).listedSources().back().secretRef));
  EXPECT_TRUE(store->sources().empty());
}

class EngineGoogleScoped : public EngineGoogle {
 protected:
  EngineGoogleScoped() {
    auto& info = connector(Provider::googleads).editInfo();
    // The last flag decides whether a blank value is accepted: customer has false and is refused
    // when blank, manager and access_token have true and may be left out. The access_token field
    // deliberately has the same key as a token from the sign-in.
    info.fields = {ConnectField{"customer", "Customer ID", "", false, false},
                   ConnectField{"manager", "Manager ID", "", false, true},
                   ConnectField{"access_token", "Token", "", true, true}};
  }
  const std::vector<std::string> scopes{"https://www.googleapis.com/auth/adwords", "openid", "email"};
};

TEST_F(EngineGoogleScoped, BlankRequiredFieldFailsBeforeTheBrowserOpens) {
  // The last value is the ideographic space, three bytes in UTF-8. A trim that knew only ASCII
  // whitespace would take it for a filled field.
  for (const char* blank : {"", " \n\t ", "\u3000"}) {
    try {
      engine->connectGoogleScoped(Provider::googleads, scopes, {{"customer", blank}}, opener());
      FAIL() << "no error";
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), Kind::invalid);
      EXPECT_EQ(error.message(), "Customer ID is needed.");
    }
  }
  // The fields are checked before the sign-in, so the user does not go through consent only to
  // hear that an entry was missing.
  EXPECT_TRUE(signIns.empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(EngineGoogleScoped, KeepsTrimmedFieldsBesideTheTokensWhichWin) {
  connector(Provider::googleads).setListing({{"123", "Ads", "", {}}});
  // "  123-456 \n" is stored as "123-456". The manager value is blank after trimming and is left
  // out, the typed access_token gives way to the one from the sign-in, and "stray" is dropped
  // because the connector has no such field.
  const auto pending = engine->connectGoogleScoped(
      Provider::googleads, scopes,
      {{"customer", "  123-456 \n"}, {"manager", " "}, {"access_token", "typed"}, {"stray", "x"}}, opener());

  EXPECT_EQ(signIns.at(0), scopes);
  EXPECT_EQ(pending.source.secretRef, "src." + pending.source.id);
  EXPECT_EQ(pending.source.account, "me@example.com");
  EXPECT_EQ(pending.note, "Signed in as me@example.com, read-only.");
  std::string granted;
  // Puts a space before each scope but the first, giving the single-spaced form in which the
  // granted scopes are stored.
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
  // The customer value passes the field check, so the error comes from the listing, after the
  // sign-in has supplied tokens.
  EXPECT_THROW(engine->connectGoogleScoped(Provider::googleads, scopes, {{"customer", "1"}}, opener()), MorviError);
  EXPECT_FALSE(hasItem(connector(Provider::googleads).listedSources().at(0).secretRef));
  EXPECT_TRUE(store->sources().empty());
}

}  // namespace
}  // namespace morvi
