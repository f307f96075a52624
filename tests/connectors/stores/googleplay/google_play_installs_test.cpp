#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"

namespace morvi::googleplay_test {

constexpr const char* kBucket = "pubsite_prod_rev_1";

std::string filePath(const std::string& month) {
  return "/storage/v1/b/pubsite_prod_rev_1/o/stats%2Finstalls%2Finstalls_com.example.app_" + month +
         "_country.csv";
}

class GooglePlayInstallsTest : public GooglePlayTest {
 protected:
  googleplay::InstallMap read(const std::string& from, const std::string& today) {
    return googleplay::installs(kPackage, kBucket, account(), from, today, *cache);
  }
  static std::vector<std::string> months() {
    std::vector<std::string> out;
    for (const auto& request : sentTo(kStorageHost)) {
      const size_t at = request.path.find("com.example.app_");
      out.push_back(request.path.substr(at + 16, 6));
    }
    return out;
  }
  static std::string file(const std::string& day, const std::string& country, const std::string& installs) {
    return "Date,Package Name,Country,Daily Device Installs,Daily User Installs\n" + day +
           ",com.example.app," + country + ",9," + installs + "\n";
  }
  std::optional<std::string> stored(const std::string& month) const {
    return cache->kv("googleplay:installs:pubsite_prod_rev_1:com.example.app:" + month);
  }
};

TEST(GooglePlayInstallFilesTest, ParsesTheInstallColumns) {
  using Map = googleplay::InstallMap;
  EXPECT_EQ(googleplay::parseInstalls(
                "\xEF\xBB\xBF"
                "Date,Package Name,Country,Daily Device Installs\n"
                "2024-05-01,com.x,de,3\n2024-05-01,com.x,DE,2\n2024-05-01,com.x,,1\n"
                "2024-05-1,com.x,FR,4\n2024-05-02,com.x,FR,many\n2024-05-02,com.x,FR, 5 \n2024-05-03,com.x\n"
                "2024-05-04,com.x,IT,1e999\n2024-05-04,com.x,IT,1e308\n2024-05-04,com.x,IT,1e308\n"),
            (Map{{"2024-05-01", {{"DE", 5}, {"Unknown", 1}}},
                 {"2024-05-02", {{"FR", 5}}},
                 {"2024-05-04", {{"IT", 1e308}}}}));
  EXPECT_EQ(
      googleplay::parseInstalls("Daily User Installs,Country,Daily Device Installs,Date\n7,US,9,2024-05-01"),
      (Map{{"2024-05-01", {{"US", 7}}}}));
  EXPECT_EQ(googleplay::parseInstalls("Date,Country\n2024-05-01,US"), Map{});
  EXPECT_EQ(googleplay::parseInstalls(""), Map{});
}

TEST_F(GooglePlayInstallsTest, ReadsEachMonthAndCachesOnlySettledOnes) {
  fake().replyAlways("GET", kStorageHost, filePath("202411"), FakeReply::text(file("2024-11-20", "us", "1")));
  fake().replyAlways("GET", kStorageHost, filePath("202412"), FakeReply::text(file("2024-12-20", "us", "2")));
  fake().replyAlways("GET", kStorageHost, filePath("202501"), FakeReply::text(file("2025-01-20", "us", "3")));
  fake().replyAlways("GET", kStorageHost, filePath("202502"), FakeReply::text("", 404));
  const auto first = read("2024-11-20", "2025-02-03");
  EXPECT_EQ(months(), (std::vector<std::string>{"202411", "202412", "202501", "202502"}));
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first.at("2025-01-20").at("US"), 3);
  EXPECT_TRUE(stored("202411"));
  EXPECT_TRUE(stored("202412"));
  EXPECT_FALSE(stored("202501"));
  EXPECT_FALSE(stored("202502"));
  EXPECT_EQ(sentTo(kStorageHost)[0].header("authorization"), "Bearer ya29.test");

  fake().reset();
  fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
  fake().replyAlways("GET", kStorageHost, filePath("202501"), FakeReply::text(file("2025-01-20", "us", "3")));
  fake().replyAlways("GET", kStorageHost, filePath("202502"), FakeReply::text("", 404));
  EXPECT_EQ(read("2024-11-20", "2025-02-10"), first);
  EXPECT_EQ(months(), (std::vector<std::string>{"202501", "202502"}));
  EXPECT_FALSE(stored("202501"));
  read("2024-11-20", "2025-02-11");
  EXPECT_TRUE(stored("202501"));
}

TEST_F(GooglePlayInstallsTest, ReadsTwelveMonthsAtMostAndNothingForAShortStart) {
  fake().replyAlways("GET", kStorageHost, filePath("202401"), FakeReply::text("", 404));
  for (int month = 1; month <= 12; ++month) {
    char key[8];
    std::snprintf(key, sizeof key, "2024%02d", month);
    fake().replyAlways("GET", kStorageHost, filePath(key), FakeReply::text("", 404));
  }
  read("2024-01-05", "2025-06-01");
  EXPECT_EQ(months().size(), 12u);
  EXPECT_EQ(months().front(), "202401");
  EXPECT_EQ(months().back(), "202412");

  fake().reset();
  for (const std::string from :
       {"", "2024", "2024-1", "0000-05-01", "2024-13-01", "2025-07-01", "twenty-24"}) {
    EXPECT_TRUE(read(from, "2025-06-01").empty()) << from;
  }
  EXPECT_TRUE(read("2024-05-01", "").empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(GooglePlayInstallsTest, DownloadFailuresKeepTheToken) {
  const std::vector<ExpectedError> cases = {
      {FakeReply::text("", 403), MorviError::Kind::auth,
       "The service account cannot read the reports bucket. In Play Console give it View app information and "
       "download bulk reports (read-only) for the whole account.",
       std::nullopt},
      {FakeReply::rateLimited("60"), MorviError::Kind::rateLimited,
       "Google Cloud Storage is rate limiting requests.", 60},
      {FakeReply::text("", 500), MorviError::Kind::provider, "Google Cloud Storage answered 500.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().replyAlways("POST", kTokenHost, "/token", FakeReply::json({{"access_token", "ya29.test"}}));
    fake().reply("GET", kStorageHost, filePath("202405"), c.reply);
    expectError(thrownError([&] { read("2024-05-01", "2024-05-20"); }), c);
  }
  EXPECT_TRUE(sentTo(kTokenHost).empty());
}

}  // namespace morvi::googleplay_test
