#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_fixture.h"
#include "connectors/stores/store_test_bytes.h"

namespace morvi::appstore_test {

class AppStoreReportsTest : public AppStoreTest {
 protected:
  appstore::Reports reports(const std::vector<std::string>& days, int settledOffset = -3) {
    return appstore::reports(days, kVendor, "tok.en.x", *cache, storeCalendar().key(settledOffset));
  }
  // Day keys of T + from ... T + to (to included), oldest first.
  static std::vector<std::string> keys(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(storeCalendar().key(i));
    return out;
  }
  static appstore::DayReport oneApp(double downloads) {
    appstore::DayReport report;
    report.apps["SKU1"].d = downloads;
    return report;
  }
  // Once `total` requests have arrived, one of them is refused (401) and the rest hang until the
  // next reset. Holding the refusal back until every request of the batch is in keeps the ones it
  // cancels from reaching the server late, where they would count as requests of a later test.
  static void refuseOneOnceAllArrived(size_t total) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    fake().replyBy("GET", kAppStoreHost, kSalesPath, [total, answered](const RecordedRequest&) {
      if (answered->exchange(true)) return FakeReply::never();
      fake().waitForRequests(total);
      return FakeReply::text("", 401);
    });
  }
};

TEST_F(AppStoreReportsTest, AsksForOneDayExactly) {
  fake().reply("GET", kAppStoreHost, kSalesPath,
               FakeReply::text(salesReport({{.sku = "SKU1", .units = "4"}})));
  const auto report = appstore::report("2026-04-08", kVendor, "tok.en.x");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->apps.at("SKU1").d, 4);
  EXPECT_EQ(report->developer, "Dev Co");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].query,
            "filter%5Bfrequency%5D=DAILY&filter%5BreportDate%5D=2026-04-08&filter%5BreportSubType%5D=SUMMARY&"
            "filter%5BreportType%5D=SALES&filter%5BvendorNumber%5D=85123456&filter%5Bversion%5D=1_0");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok.en.x");
  EXPECT_EQ(sent[0].header("accept"), "application/a-gzip, application/json");
}

TEST_F(AppStoreReportsTest, ReadsGzipAndPlainBodiesAndRefusesBrokenGzip) {
  const std::string text = salesReport({{.sku = "SKU1", .units = "2"}});
  FakeReply packed = FakeReply::text(deflated(text));
  packed.headers["Content-Type"] = "application/a-gzip";
  fake().reply("GET", kAppStoreHost, kSalesPath, packed);
  fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text(text));
  fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text(deflated(text).substr(0, 30)));
  EXPECT_EQ(appstore::report("2026-04-08", kVendor, "t")->apps.at("SKU1").d, 2);
  EXPECT_EQ(appstore::report("2026-04-08", kVendor, "t")->apps.at("SKU1").d, 2);
  const MorviError error = thrownError([&] { appstore::report("2026-04-08", kVendor, "t"); });
  EXPECT_EQ(error.message(), "The report could not be unpacked.");
  fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
  EXPECT_FALSE(appstore::report("2026-04-08", kVendor, "t"));
}

TEST_F(AppStoreReportsTest, FailuresNameWhatWasRead) {
  const std::string detail(200, 'd');
  const std::vector<ExpectedError> cases = {
      {FakeReply::rateLimited("120"), MorviError::Kind::rateLimited,
       "App Store Connect is rate limiting requests.", 120},
      {FakeReply::text("", 429), MorviError::Kind::rateLimited,
       "App Store Connect is rate limiting requests.", std::nullopt},
      {FakeReply::json({{"errors", {{{"detail", "no"}}}}}, 403), MorviError::Kind::auth,
       "This key cannot read sales reports. Sales reports need a team key with the Sales, Finance or Admin "
       "role.",
       std::nullopt},
      {FakeReply::json({{"errors", {{{"detail", "no"}}}}}, 401), MorviError::Kind::auth,
       "App Store Connect refused the key. Check the Issuer ID, the Key ID and the private key.",
       std::nullopt},
      {FakeReply::json({{"errors", {{{"detail", detail}, {"title", "T"}}}}}, 500), MorviError::Kind::provider,
       "App Store Connect answered 500: " + detail.substr(0, 160), std::nullopt},
      {FakeReply::json({{"errors", {{{"title", "Bad thing"}}}}}, 500), MorviError::Kind::provider,
       "App Store Connect answered 500: Bad thing", std::nullopt},
      {FakeReply::text("<html>Bad gateway</html>", 502), MorviError::Kind::provider,
       "App Store Connect answered 502.", std::nullopt},
      {FakeReply::json({{"errors", Json::array()}}, 400), MorviError::Kind::provider,
       "App Store Connect answered 400.", std::nullopt},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().reply("GET", kAppStoreHost, kSalesPath, c.reply);
    expectError(thrownError([&] { appstore::report("2026-04-08", kVendor, "t"); }), c);
  }
}

TEST_F(AppStoreReportsTest, AnswersCachedDaysWithoutRequests) {
  for (const auto& day : keys(-5, -1)) store(day, oneApp(1));
  const auto result = reports(keys(-5, -1));
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_EQ(result.byDay.size(), 5u);
  EXPECT_TRUE(result.waiting.empty());
}

TEST_F(AppStoreReportsTest, ReplacesAStoredTextThatDoesNotReadBack) {
  cache->setKV("appstore:85123456:" + storeCalendar().key(-5), R"({"apps":{"x":{"d":1}}})");
  fake().replyAlways("GET", kAppStoreHost, kSalesPath,
                     FakeReply::text(salesReport({{.sku = "SKU1", .units = "3"}})));
  const auto result = reports({storeCalendar().key(-5)});
  EXPECT_EQ(result.byDay.at(storeCalendar().key(-5)).apps.at("SKU1").d, 3);
  EXPECT_EQ(stored(storeCalendar().key(-5))->apps.at("SKU1").d, 3);
}

TEST_F(AppStoreReportsTest, DownloadsTheSixtyNewestMissingDaysAndLeavesTheRestWaiting) {
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU1"}})));
  const auto days = keys(-75, -1);
  const auto result = reports(days);
  auto requested = requestedDays();
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, std::vector<std::string>(days.begin() + 15, days.end()));
  EXPECT_EQ(result.waiting, std::set<std::string>(days.begin(), days.begin() + 15));
  EXPECT_EQ(result.byDay.size(), 60u);
  // Newest first: the first batch holds the six latest days.
  const auto arrived = requestedDays();
  auto firstBatch = std::vector<std::string>(arrived.begin(), arrived.begin() + 6);
  std::sort(firstBatch.begin(), firstBatch.end());
  EXPECT_EQ(firstBatch, keys(-6, -1));
}

TEST_F(AppStoreReportsTest, StoresMissingReportsOnlyOnceTheDayIsSettled) {
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
  const auto first = reports({storeCalendar().key(-4), storeCalendar().key(-3), storeCalendar().key(-1)});
  EXPECT_EQ(first.byDay.size(), 0u);
  EXPECT_EQ(stored(storeCalendar().key(-4)), appstore::DayReport{});
  EXPECT_FALSE(stored(storeCalendar().key(-3)));
  EXPECT_FALSE(stored(storeCalendar().key(-1)));

  fake().reset();
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU1"}})));
  const auto second = reports({storeCalendar().key(-4), storeCalendar().key(-3), storeCalendar().key(-1)});
  EXPECT_EQ(second.byDay.at(storeCalendar().key(-4)), appstore::DayReport{});
  auto requested = requestedDays();
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, (std::vector<std::string>{storeCalendar().key(-3), storeCalendar().key(-1)}));
  EXPECT_EQ(stored(storeCalendar().key(-1))->apps.at("SKU1").d, 1);
}

TEST_F(AppStoreReportsTest, AFailureEndsTheCallAndKeepsWhatEarlierBatchesStored) {
  for (int i = 0; i < 6; ++i) {
    fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU1"}})));
  }
  refuseOneOnceAllArrived(12);
  const MorviError error = thrownError([&] { reports(keys(-20, -1)); });
  EXPECT_EQ(error.message(),
            "App Store Connect refused the key. Check the Issuer ID, the Key ID and the private key.");
  // The failure cancels the rest of the second batch, and no third batch starts.
  EXPECT_EQ(fake().requests().size(), 12u);
  for (const auto& day : keys(-6, -1)) EXPECT_TRUE(stored(day)) << day;
  for (const auto& day : keys(-20, -7)) EXPECT_FALSE(stored(day)) << day;
  fake().reset();
}

TEST_F(AppStoreReportsTest, TheFirstFailureToArriveIsTheOneThrown) {
  // One day fails; the rest of its batch hang until cancelled, and their own errors are not the
  // answer.
  refuseOneOnceAllArrived(6);
  const MorviError error = thrownError([&] { reports(keys(-6, -1)); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  fake().reset();
}

}  // namespace morvi::appstore_test
