#pragma once

// Google Play: Android vitals (crash and ANR rates, active users, error reports) from the Play
// Developer Reporting API, recent reviews from the Android Publisher API, and installs from the
// monthly report files in the developer account's Cloud Storage bucket. Every request carries an
// access token of the source's service account (GoogleServiceTokens). Settled install months are
// kept in the cache ("googleplay:installs:<bucket>:<package>:<yyyyMM>").

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/stores/googleplay/service_account.h"
#include "connectors/stores/signing_key.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class GooglePlayConnector : public Connector {
 public:
  using ServiceAccount = GooglePlayServiceAccount;

  // One DER element: its tag and the [start, end) of its content within the whole buffer.
  struct DerElement {
    uint8_t tag = 0;
    size_t start = 0;
    size_t end = 0;
  };

  // One row of a metric set: its day, its first dimension's value and its metrics by API name.
  struct VitalsRow {
    std::string day;
    std::string label;
    std::map<std::string, double> values;
  };

  // Day key → country code ("Unknown" for none) → installs.
  using InstallMap = std::map<std::string, std::map<std::string, double>>;

  // The scopes every token asks for: reporting, publisher (reviews) and read-only storage.
  static constexpr std::array<const char*, 3> scopes = {
      "https://www.googleapis.com/auth/playdeveloperreporting",
      "https://www.googleapis.com/auth/androidpublisher",
      "https://www.googleapis.com/auth/devstorage.read_only",
  };
  // Pages read at most by the app search, a metric-set query and the review list.
  static constexpr int kMaxPages = 5;
  // Install report months read at most per call.
  static constexpr int kMaxMonths = 12;

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The key file's text, trimmed; MorviError invalid for text that is no service-account key.
  static ServiceAccount serviceAccount(std::string_view text);
  // The element at the offset; none when it does not fit the buffer or its length form is
  // indefinite or longer than four bytes.
  static std::optional<DerElement> der(std::string_view bytes, size_t at);
  // The RSA key of PEM text: a PKCS#1 block as it is, any other unwrapped from PKCS#8.
  static SigningKey rsaKey(std::string_view pem);
  // The RS256 assertion of the JWT-bearer grant, valid one hour from the whole seconds of now.
  static std::string assertion(const ServiceAccount& account, double now);

  // An authorised request; the reply of a 2xx status, else the mapped MorviError ("Google Play"),
  // after which a refused token is forgotten.
  static HTTPResponse call(const ServiceAccount& account, const std::string& method, const std::string& url,
                           QueryItems query, std::optional<Json> json, std::stop_token stop = {});
  // The apps the account sees, as (package, name), at most five pages of 1000.
  static std::vector<std::pair<std::string, std::string>> apps(const ServiceAccount& account,
                                                               std::stop_token stop = {});
  // The package names of a connect form's text, split at commas, blanks, line feeds and semicolons.
  static std::vector<std::string> packages(std::string_view text);

  // The reporting API's date object of a day key; its day key, none unless year, month and day
  // are whole-number-sized and the year is positive.
  static Json civil(std::string_view day);
  static std::optional<std::string> dayString(const Json* object);
  // The daily rows of one metric set from `from` up to `to` (excluded), capped at the newest day
  // the API has finished.
  static std::vector<VitalsRow> vitals(const std::string& set, const std::string& package,
                                       const ServiceAccount& account, const std::vector<std::string>& metrics,
                                       const std::vector<std::string>& dimensions, const std::string& from,
                                       const std::string& to, std::stop_token stop = {});

  // The bare bucket name of what was pasted ("gs://bucket/path" gives "bucket").
  static std::string bucketName(std::string_view text);
  // The media download address of an object of a bucket.
  static std::string objectURL(const std::string& bucket, const std::string& object);
  // The installs of every month from the month of `from` to the month of `today`, at most 12;
  // settled months come from the cache once stored.
  static InstallMap installs(const std::string& package, const std::string& bucket,
                             const ServiceAccount& account, const std::string& from, const std::string& today,
                             Cache& cache, std::stop_token stop = {});
  static InstallMap parseInstalls(std::string_view text);
};

}  // namespace morvi
