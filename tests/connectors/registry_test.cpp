#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "connectors/connectors.h"
#include "core/model/morvi_error.h"
#include "support/stub_connector.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

std::shared_ptr<test::StubConnector> stubFor(Provider provider, int listing = 0) {
  ProviderInfo info;
  info.id = std::string(providerId(provider));
  info.listing = listing;
  return std::make_shared<test::StubConnector>(info);
}

TEST(ConnectorRegistryTest, OrderFollowsEachDescriptionsListingPosition) {
  ConnectorRegistry registry;
  registry.add(Provider::claude, stubFor(Provider::claude, 30));
  registry.add(Provider::adsense, stubFor(Provider::adsense, 2));
  registry.add(Provider::stripe, stubFor(Provider::stripe, 9));
  EXPECT_EQ(registry.order(), (std::vector<Provider>{Provider::adsense, Provider::stripe, Provider::claude}));
  EXPECT_EQ(registry.get(Provider::github), nullptr);
  ASSERT_NE(registry.get(Provider::stripe), nullptr);
  EXPECT_EQ(registry.get(Provider::stripe)->info().id, "stripe");

  auto replacement = stubFor(Provider::stripe, 40);
  registry.add(Provider::stripe, replacement);
  EXPECT_EQ(registry.get(Provider::stripe), replacement.get());
  EXPECT_EQ(registry.size(), 3u);
  EXPECT_EQ(registry.order().back(), Provider::stripe);
}

TEST(ConnectorRegistryTest, ComingSoon) {
  const auto& soon = ConnectorRegistry::comingSoon();
  ASSERT_EQ(soon.size(), 1u);
  EXPECT_EQ(soon[0].id, "customjson");
  EXPECT_EQ(soon[0].name, "Custom JSON endpoint");
  EXPECT_EQ(soon[0].blurb, "Any number your own endpoint returns");
}

// The shipped registry: all 49 providers, each once with its own description, at a listing
// position of its own, in the order the interface has always listed them.
TEST(ShippedConnectorsTest, EveryProviderOnceInListingOrder) {
  const auto registry = Connectors::registry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(Connectors::registry(), registry);
  EXPECT_EQ(registry->size(), kProviderCount);
  std::set<int> positions;
  for (Provider provider : allProviders()) {
    const Connector* connector = registry->get(provider);
    ASSERT_NE(connector, nullptr) << providerId(provider);
    EXPECT_EQ(connector->info().id, providerId(provider));
    positions.insert(connector->info().listing);
  }
  EXPECT_EQ(positions.size(), kProviderCount);
  const std::vector<Provider> order = registry->order();
  EXPECT_EQ(order.front(), Provider::claude);
  EXPECT_EQ(order[6], Provider::ga4);
  EXPECT_EQ(order[7], Provider::firebase);
  EXPECT_EQ(order[36], Provider::convertkit);
  EXPECT_EQ(order.back(), Provider::adsense);
}

// How each keyless provider connects, and the scopes of its sign-in or of the shared account it reads with.
TEST(ShippedConnectorsTest, KeylessProvidersSayHowTheyConnect) {
  const auto registry = Connectors::registry();
  struct Case {
    Provider provider;
    ConnectKind connect;
    std::vector<std::string> scopes;
    std::string localTool;
  };
  const std::vector<Case> cases{
      {Provider::claude, ConnectKind::localLogs, {}, "Claude Code"},
      {Provider::codex, ConnectKind::localLogs, {}, "Codex"},
      {Provider::ga4, ConnectKind::googleAccount, {"https://www.googleapis.com/auth/analytics.readonly"}, ""},
      {Provider::firebase, ConnectKind::googleAccount, {"https://www.googleapis.com/auth/analytics.readonly"}, ""},
      {Provider::gsc, ConnectKind::googleAccount, {"https://www.googleapis.com/auth/webmasters.readonly"}, ""},
      {Provider::youtube,
       ConnectKind::googleChannel,
       {"https://www.googleapis.com/auth/yt-analytics.readonly",
        "https://www.googleapis.com/auth/youtube.readonly", "openid", "email"},
       ""},
      {Provider::googleads,
       ConnectKind::googleSignIn,
       {"https://www.googleapis.com/auth/adwords", "openid", "email"},
       ""},
      {Provider::adsense,
       ConnectKind::googleSignIn,
       {"https://www.googleapis.com/auth/adsense.readonly", "openid", "email"},
       ""},
  };
  size_t keyless = 0;
  for (Provider provider : registry->order()) {
    if (registry->get(provider)->info().connect != ConnectKind::key) ++keyless;
  }
  EXPECT_EQ(keyless, cases.size());
  for (const auto& expected : cases) {
    SCOPED_TRACE(std::string(providerId(expected.provider)));
    const ProviderInfo& info = registry->get(expected.provider)->info();
    EXPECT_EQ(info.connect, expected.connect);
    EXPECT_EQ(info.signInScopes, expected.scopes);
    EXPECT_EQ(info.localTool, expected.localTool);
  }
}

// Listing these providers' sources again finds a project's missing host name.
TEST(ShippedConnectorsTest, ProvidersWhoseListingsGiveHosts) {
  const auto registry = Connectors::registry();
  std::set<Provider> listing;
  for (Provider provider : registry->order()) {
    if (registry->get(provider)->info().listsHosts) listing.insert(provider);
  }
  EXPECT_EQ(listing, (std::set<Provider>{Provider::ga4, Provider::gsc, Provider::bing, Provider::vercel,
                                         Provider::dodo, Provider::polar, Provider::plausible}));
}

// Sources of these providers sign in with Google or read local logs, so they take no key.
TEST(ShippedConnectorsTest, KeylessProvidersRefuseKeys) {
  const auto registry = Connectors::registry();
  for (Provider provider : {Provider::claude, Provider::codex, Provider::ga4, Provider::firebase,
                            Provider::gsc, Provider::youtube, Provider::googleads, Provider::adsense}) {
    const Connector* connector = registry->get(provider);
    ASSERT_NE(connector, nullptr);
    SCOPED_TRACE(std::string(providerId(provider)));
    try {
      connector->connect({});
      ADD_FAILURE() << "connect returned";
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
      EXPECT_EQ(error.message(), "This source does not take a key.");
    }
  }
  for (Provider provider : {Provider::claude, Provider::codex}) {
    EXPECT_FALSE(registry->get(provider)->dashboardURL(ProjectRecord{}, SourceRecord{}).has_value());
  }
}

// The program learns where the local tools keep their logs from here, asking for any provider.
TEST(ShippedConnectorsTest, OnlyTheLocalToolsHaveLogFolders) {
  const auto claude = test::makeTempFolder("claude-logs");
  const auto codex = test::makeTempFolder("codex-logs") / "not-yet";
  test::EnvGuard claudeDir("MORVI_CLAUDE_DIR");
  test::EnvGuard codexDir("MORVI_CODEX_DIR");
  claudeDir.set(claude.string());
  codexDir.set(codex.string());
  for (Provider provider : allProviders()) {
    SCOPED_TRACE(std::string(providerId(provider)));
    if (provider == Provider::claude) {
      EXPECT_EQ(Connectors::logRoots(provider), std::vector<std::filesystem::path>{claude});
      EXPECT_TRUE(Connectors::localLogsAvailable(provider));
    } else if (provider == Provider::codex) {
      EXPECT_EQ(Connectors::logRoots(provider), std::vector<std::filesystem::path>{codex});
      EXPECT_FALSE(Connectors::localLogsAvailable(provider));
    } else {
      EXPECT_TRUE(Connectors::logRoots(provider).empty());
      EXPECT_FALSE(Connectors::localLogsAvailable(provider));
    }
  }
}

}  // namespace
}  // namespace morvi
