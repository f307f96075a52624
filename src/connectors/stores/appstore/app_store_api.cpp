#include "connectors/stores/appstore/app_store_api.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "connectors/shared/bearer_auth.h"
#include "connectors/stores/store_files.h"
#include "core/engine/worker_pool.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::appstore {

constexpr size_t kLargestReport = 67'108'864;

std::string cacheKey(const std::string& vendor, const std::string& day) {
  return "appstore:" + vendor + ":" + day;
}

StringMap headers(const std::string& token) {
  return bearerAuth(token);
}

MorviError failure(const HTTPResponse& response, const std::string& reading) {
  switch (response.status) {
    case 429:
      return MorviError(MorviError::Kind::rateLimited, "App Store Connect is rate limiting requests.",
                        HTTP::retryAfter(response.headers));
    case 403:
      return MorviError(MorviError::Kind::auth,
                        "This key cannot read " + reading +
                            ". Sales reports need a team key with the Sales, Finance or "
                            "Admin role.");
    case 401:
      return MorviError(
          MorviError::Kind::auth,
          "App Store Connect refused the key. Check the Issuer ID, the Key ID and the private key.");
    default: {
      const std::string text = HTTP::errorText(response.data);
      return MorviError(MorviError::Kind::provider, "App Store Connect answered " +
                                                        std::to_string(response.status) +
                                                        (text.empty() ? "." : ": " + text));
    }
  }
}

std::optional<DayReport> report(const std::string& day, const std::string& vendor, const std::string& token,
                                std::stop_token stop) {
  StringMap headers = appstore::headers(token);
  headers["Accept"] = "application/a-gzip, application/json";
  const HTTPResponse response = HTTP::send({.url = std::string(kBase) + "/v1/salesReports",
                                            .headers = std::move(headers),
                                            .query = {{"filter[frequency]", "DAILY"},
                                                      {"filter[reportDate]", day},
                                                      {"filter[reportSubType]", "SUMMARY"},
                                                      {"filter[reportType]", "SALES"},
                                                      {"filter[vendorNumber]", vendor},
                                                      {"filter[version]", "1_0"}},
                                            .stop = std::move(stop)});
  if (response.status == 404) return std::nullopt;
  if (response.status < 200 || response.status > 299) throw failure(response, "sales reports");
  const std::string body =
      StoreFiles::isGzip(response.data) ? StoreFiles::gunzip(response.data, kLargestReport) : response.data;
  return DayReport::parse(StoreFiles::utf8(body));
}

Reports reports(const std::vector<std::string>& days, const std::string& vendor, const std::string& token,
                Cache& cache, const std::string& settledBefore, std::stop_token stop) {
  Reports out;
  std::vector<std::string> missing;
  for (const auto& day : days) {
    const auto stored = cache.kv(cacheKey(vendor, day));
    auto report = stored ? DayReport::decode(*stored) : std::nullopt;
    if (report) {
      out.byDay[day] = std::move(*report);
    } else {
      missing.push_back(day);
    }
  }
  std::sort(missing.begin(), missing.end(), std::greater<>());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  if (missing.size() > kMaxDownloads) {
    out.waiting.insert(missing.begin() + kMaxDownloads, missing.end());
    missing.resize(kMaxDownloads);
  }

  for (size_t first = 0; first < missing.size(); first += kDownloadWidth) {
    const std::vector<std::string> batch(
        missing.begin() + static_cast<std::ptrdiff_t>(first),
        missing.begin() + static_cast<std::ptrdiff_t>(std::min(first + kDownloadWidth, missing.size())));
    // The first failure to arrive is the one reported; it cancels the rest of the batch, whose
    // requests then end with errors of their own.
    std::stop_source batchStop;
    const std::stop_callback forward(stop, [&] { batchStop.request_stop(); });
    std::mutex firstErrorLock;
    std::exception_ptr firstError;
    const auto results = parallelMap(batch, kDownloadWidth, [&](const std::string& day) {
      try {
        auto report = appstore::report(day, vendor, token, batchStop.get_token());
        if (report || day < settledBefore)
          cache.setKV(cacheKey(vendor, day), report.value_or(DayReport{}).encode());
        return report;
      } catch (...) {
        const std::lock_guard lock(firstErrorLock);
        if (!firstError) firstError = std::current_exception();
        batchStop.request_stop();
        return std::optional<DayReport>();
      }
    });
    if (firstError) std::rethrow_exception(firstError);
    for (size_t i = 0; i < batch.size(); ++i) {
      if (results[i]) out.byDay[batch[i]] = *results[i];
    }
  }
  return out;
}

Json replyObject(const HTTPResponse& response, const std::string& reading) {
  if (response.status < 200 || response.status > 299) throw failure(response, reading);
  return response.object();
}

std::string sku(const ProjectRecord& project, const std::string& token, Cache& cache, std::stop_token stop) {
  const auto known = project.meta.find("sku");
  if (known != project.meta.end() && !known->second.empty()) return known->second;
  const std::string key = "appstore:sku:" + project.externalId;
  if (auto cached = cache.kv(key)) return std::move(*cached);
  const HTTPResponse response =
      HTTP::send({.url = std::string(kBase) + "/v1/apps/" + HTTP::encode(project.externalId),
                  .headers = headers(token),
                  .query = {{"fields[apps]", "sku"}},
                  .stop = std::move(stop)});
  const Json reply = replyObject(response, "this app");
  const Json* data = JsonAccess::dict(reply, "data");
  const Json* attributes = data ? JsonAccess::dict(*data, "attributes") : nullptr;
  const auto found = attributes ? JsonAccess::string(*attributes, "sku") : std::nullopt;
  if (!found || found->empty()) {
    throw MorviError(MorviError::Kind::provider, "App Store Connect did not say which SKU this app has.");
  }
  cache.setKV(key, *found);
  return *found;
}

}  // namespace morvi::appstore
