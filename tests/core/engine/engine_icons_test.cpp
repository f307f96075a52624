/*
 * Checks how refreshIcons finds icons and records the outcome in each project's metadata, which is
 * what later runs decide by. A project with a domain gets the icon of that site, one with an
 * iconUrl gets its own picture, and a gsc project without a domain is first looked up in a new
 * listing. The fixture's siteIcons supplies the lookup results, and iconRequests records what was
 * asked for.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace morvi {
namespace {

class EngineIcons : public test::EngineFixture {
 protected:
  // Tracks one project of a new source with the metadata its listing gave.
  ProjectRecord tracked(const std::string& sourceId, Provider provider, const std::string& externalId, StringMap meta) {
    addSource(sourceId, provider);
    store->setProjects(sourceId, {{externalId, externalId, "", std::move(meta)}}, {});
    return stored(sourceId);
  }
  // Reads the store afresh: the record that tracked() returned is a copy and does not show an icon
  // written later.
  ProjectRecord stored(const std::string& sourceId) {
    for (const auto& project : store->projects()) {
      if (project.sourceId == sourceId) return project;
    }
    // ADD_FAILURE is used because FAIL contains a bare return, which does not compile in a
    // function that returns a value.
    ADD_FAILURE() << "no project of " << sourceId;
    return {};
  }
};

TEST_F(EngineIcons, SameHostIsLookedUpOnceForAllItsProjects) {
  tracked("src_a", Provider::stripe, "acct_a", {{"domain", "example.com"}});
  tracked("src_b", Provider::plausible, "example.com", {{"domain", "example.com"}});
  // Both projects, though of different providers, have this host, so one request has to serve them
  // both.
  siteIcons["example.com"] = "a1b2.png";

  EXPECT_TRUE(engine->refreshIcons());
  EXPECT_EQ(iconRequests, std::vector<std::string>{"example.com"});
  EXPECT_EQ(stored("src_a").meta.at("icon"), "a1b2.png");
  EXPECT_EQ(stored("src_b").meta.at("icon"), "a1b2.png");
}

TEST_F(EngineIcons, HostWithAKnownIconNeedsNoRequest) {
  // The icon of src_a is copied to src_b because the hosts match; no siteIcons entry exists, so a
  // lookup could not supply it.
  tracked("src_a", Provider::stripe, "acct_a", {{"domain", "example.com"}, {"icon", "known.ico"}});
  tracked("src_b", Provider::stripe, "acct_b", {{"domain", "example.com"}});
  EXPECT_TRUE(engine->refreshIcons());
  EXPECT_TRUE(iconRequests.empty());
  EXPECT_EQ(stored("src_b").meta.at("icon"), "known.ico");
}

TEST_F(EngineIcons, OwnPictureIsDownloadedUnderTheExternalIdAndAFailureIsFinal) {
  tracked("src_a", Provider::youtube, "UC1", {{"iconUrl", "https://yt.example/p.jpg"}});
  EXPECT_TRUE(engine->refreshIcons());
  EXPECT_EQ(iconRequests, std::vector<std::string>{"https://yt.example/p.jpg as UC1"});
  // No picture is scripted, so the download fails and "-" is stored in place of a file name. A
  // later run takes it for a known icon and does not ask again.
  EXPECT_EQ(stored("src_a").meta.at("icon"), "-");

  EXPECT_FALSE(engine->refreshIcons());
  EXPECT_EQ(iconRequests.size(), 1u);
}

TEST_F(EngineIcons, MissingHostIsLearnedFromAListingAndIconedInTheSameRun) {
  tracked("src_a", Provider::gsc, "sc-domain:example.com", {});
  connector(Provider::gsc).setListing({{"sc-domain:example.com", "example.com", "", {{"domain", "example.com"}}}});
  siteIcons["example.com"] = "e.png";

  EXPECT_TRUE(engine->refreshIcons());
  // The listing supplies the domain and the same run goes on to look up its icon; otherwise the
  // icon would have to wait for another run.
  EXPECT_EQ(stored("src_a").meta, (StringMap{{"domain", "example.com"}, {"icon", "e.png"}}));
  EXPECT_EQ(connector(Provider::gsc).listings(), (std::vector<StringMap>{{{"key", "k1"}}}));
}

TEST_F(EngineIcons, FailedListingMarksTheProjectCheckedForGood) {
  tracked("src_a", Provider::gsc, "sc-domain:example.com", {});
  connector(Provider::gsc).failListing(std::make_exception_ptr(MorviError(MorviError::Kind::network, "Offline.")));

  EXPECT_FALSE(engine->refreshIcons());
  // The mark is set even for a network error, which might pass. It keeps each later run from
  // listing the source again, as the second call shows.
  EXPECT_EQ(stored("src_a").meta, (StringMap{{"siteChecked", "1"}}));
  EXPECT_FALSE(engine->refreshIcons());
  EXPECT_EQ(connector(Provider::gsc).listings().size(), 1u);
  EXPECT_TRUE(iconRequests.empty());
}

TEST_F(EngineIcons, LockedKeyringLeavesTheProjectForALaterRun) {
  tracked("src_a", Provider::gsc, "sc-domain:example.com", {});
  connector(Provider::gsc).setListing({{"sc-domain:example.com", "example.com", "", {{"domain", "example.com"}}}});
  // Here the connector is never asked, so nothing was learned about the project. It must stay
  // unmarked, or it would be passed over once the keyring opens.
  secrets->setUnavailable(5);
  EXPECT_FALSE(engine->refreshIcons());
  EXPECT_TRUE(stored("src_a").meta.empty());
  EXPECT_TRUE(connector(Provider::gsc).listings().empty());

  secrets->setUnavailable(std::nullopt);
  EXPECT_TRUE(engine->refreshIcons());
  EXPECT_EQ(stored("src_a").meta.at("domain"), "example.com");
}

TEST_F(EngineIcons, ProjectsOutsideTheListedProvidersWithoutHintsAreLeftAlone) {
  // Without a domain or iconUrl there is nothing to look up, and stripe is not listed to find one,
  // so not even the mark is written.
  tracked("src_a", Provider::stripe, "acct_a", {});
  EXPECT_FALSE(engine->refreshIcons());
  EXPECT_TRUE(connector(Provider::stripe).listings().empty());
  EXPECT_TRUE(stored("src_a").meta.empty());
}

TEST_F(EngineIcons, RunWithEveryIconKnownMakesNoRequest) {
  // The "-" counts as a known icon, so a host without one costs no further requests.
  tracked("src_a", Provider::gsc, "sc-domain:a.com", {{"domain", "a.com"}, {"icon", "-"}});
  EXPECT_FALSE(engine->refreshIcons());
  EXPECT_TRUE(iconRequests.empty());
  EXPECT_TRUE(connector(Provider::gsc).listings().empty());
}

}  // namespace
}  // namespace morvi
