#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/stores/appstore/app_store_api.h"
#include "connectors/stores/appstore/app_store_connector.h"
#include "connectors/stores/appstore/app_store_token.h"
#include "connectors/stores/store_test_days.h"
#include "support/connector_test.h"
#include "support/test_environment.h"
#include "support/test_keys.h"

namespace morvi::appstore_test {

using namespace morvi::test;

inline constexpr const char* kAppStoreHost = "api.appstoreconnect.apple.com";
inline constexpr const char* kSalesPath = "/v1/salesReports";
inline constexpr const char* kAppsPath = "/v1/apps";
inline constexpr const char* kIssuer = "57246542-96fe-1a63-e053-0824d011072a";
inline constexpr const char* kKeyId = "2X9R4HXF34";
inline constexpr const char* kVendor = "85123456";
// An App Store Connect source of vendor 85123456 whose key was made for this test process.
class AppStoreTest : public ConnectorTest {
 protected:
  AppStoreTest()
      : ConnectorTest("src_appstore01", Provider::appstore, {{"p8", p256Key().pkcs8Pem()}}, "prj_appstore01",
                      "Dev Co") {}

  FetchContext at(double now = storeCalendar().at(0, 15)) const {
    FetchContext ctx = context(now);
    ctx.source.meta = {{"issuer", kIssuer}, {"keyId", kKeyId}, {"vendor", kVendor}};
    return ctx;
  }

  // A stored day report, as an earlier refresh left it.
  void store(const std::string& day, const appstore::DayReport& report) const {
    cache->setKV("appstore:" + std::string(kVendor) + ":" + day, report.encode());
  }
  std::optional<appstore::DayReport> stored(const std::string& day) const {
    const auto text = cache->kv("appstore:" + std::string(kVendor) + ":" + day);
    return text ? appstore::DayReport::decode(*text) : std::nullopt;
  }

  // The report date each sales-report request asked for, in arrival order.
  static std::vector<std::string> requestedDays() {
    std::vector<std::string> days;
    for (const auto& request : sentTo(kSalesPath)) {
      const std::string marker = "filter%5BreportDate%5D=";
      const size_t at = request.query.find(marker);
      days.push_back(at == std::string::npos ? "" : request.query.substr(at + marker.size(), 10));
    }
    return days;
  }

  // A summary sales report text with one row per entry: sku, product type, units, proceeds,
  // currency, country, parent.
  struct Line {
    std::string sku;
    std::string type = "1";
    std::string units = "1";
    std::string proceeds = "0";
    std::string currency = "USD";
    std::string country = "US";
    std::string parent;
  };
  static std::string salesReport(const std::vector<Line>& lines, const std::string& developer = "Dev Co") {
    std::string text =
        "Provider\tSKU\tDeveloper\tProduct Type Identifier\tUnits\tDeveloper Proceeds\tCountry "
        "Code\tCurrency of "
        "Proceeds\tParent Identifier\n";
    for (const Line& line : lines) {
      text += "APPLE\t" + line.sku + "\t" + developer + "\t" + line.type + "\t" + line.units + "\t" +
              line.proceeds + "\t" + line.country + "\t" + line.currency + "\t" + line.parent + "\n";
    }
    return text;
  }

  TimeZoneGuard zone{kStoreZone};
  AppStoreConnector connector;
};

}  // namespace morvi::appstore_test
