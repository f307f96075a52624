#include <algorithm>
#include <charconv>

#include "connectors/ads/metaads/metaads_api.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/support/http_failure.h"
#include "core/support/json_access.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::metaads {

constexpr size_t kMessageCharacters = 160;
constexpr double kBusyPercent = 90;
constexpr double kBusyWait = 900;

const std::vector<std::string> kPurchases{"omni_purchase", "offsite_conversion.fb_pixel_purchase",
                                          "onsite_conversion.purchase"};
const std::vector<std::string> kLeads{"lead", "onsite_conversion.lead_grouped"};

bool refusedCode(int64_t code) {
  return code == 10 || code == 102 || code == 190 || (code >= 200 && code <= 299);
}

MorviError graphFailure(const HTTPResponse& response) {
  const Json body = JsonCodec::parse(response.data).value_or(Json());
  const Json* error = body.is_object() ? JsonAccess::dict(body, "error") : nullptr;
  int64_t code = 0;
  std::string message;
  if (error != nullptr) {
    // A code that is no finite number within the integers counts as none.
    if (const auto number = JsonAccess::number(*error, "code")) code = Numbers::toInt64(*number).value_or(0);
    message = Text::firstCharacters(JsonAccess::string(*error, "message").value_or(""), kMessageCharacters);
  }
  const std::string ending = message.empty() ? "." : ": " + message;
  if (response.status == 429 || throttleCodes().contains(code)) {
    const double wait = throttle(response.headers).wait;
    return MorviError(MorviError::Kind::rateLimited, "Meta is rate limiting requests.",
                      wait > 0 ? std::optional<double>(wait) : HTTP::retryAfter(response.headers));
  }
  if (response.status == 401 || response.status == 403 || refusedCode(code)) {
    return MorviError(MorviError::Kind::auth, "Meta refused the token" + ending);
  }
  return MorviError(MorviError::Kind::provider, "Meta answered " + std::to_string(response.status) + ending);
}

// A usage header as a JSON object; empty when missing or not an object.
Json headerObject(const StringMap& headers, const std::string& name) {
  const auto header = headers.find(name);
  if (header == headers.end()) return Json::object();
  auto parsed = JsonCodec::parse(header->second);
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

double figure(const Json& object, std::string_view key) {
  return JsonAccess::number(object, key).value_or(0);
}

// The count of the first type of the list that some action of the row carries.
double preferredCount(const std::vector<std::reference_wrapper<const Json>>& actions,
                      const std::vector<std::string>& types) {
  for (const std::string& type : types) {
    for (const Json& action : actions) {
      if (JsonAccess::string(action, "action_type") == type) return figure(action, "value");
    }
  }
  return 0;
}

HTTPResponse get(const std::string& path, const std::string& token, const QueryItems& query,
                 const std::stop_token& stop) {
  QueryItems items = query;
  items.emplace_back("access_token", token);
  const HTTPResponse response = HTTP::send(
      {.url = std::string(kGraph) + kVersion + "/" + path, .query = std::move(items), .stop = stop});
  if (response.status >= 200 && response.status <= 299) return response;
  throw graphFailure(response);
}

// The rows a page of `query` is asked for.
size_t askedRows(const QueryItems& query) {
  constexpr size_t kGraphPage = 25;
  const auto limit = std::ranges::find(query, std::string("limit"), &QueryItems::value_type::first);
  if (limit == query.end()) return kGraphPage;
  size_t rows = 0;
  const std::string& text = limit->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
  return error == std::errc() && end == text.data() + text.size() ? rows : kGraphPage;
}

Insights insights(const std::string& path, const std::string& token, const QueryItems& query,
                  const std::function<void(const Json& row)>& each, const std::stop_token& stop, int pages) {
  Insights read;
  StringMap headers;
  const size_t asked = askedRows(query);
  readPages(
      {.by = PageBy::cursor, .url = path + "/insights", .query = query, .param = "after", .maxPages = pages},
      [&](const std::string& url, const QueryItems& items) {
        const HTTPResponse response = get(url, token, items, stop);
        headers = response.headers;
        return response.object();
      },
      [&](const Json& page) {
        auto rows = JsonAccess::array(page, "data");
        read.overfull = keepAsked(rows, asked);
        for (const Json& row : rows) each(row);
        if (read.overfull) return PageStep::cutShort(ListingStop::overfull);
        const auto cursor = nextCursor(page);
        // Meta asking to wait ends the listing at this page.
        if (const double wait = throttle(headers).wait; wait > 0) {
          read.wait = wait;
          read.complete = !cursor;
          return PageStep::end();
        }
        return PageStep::to(cursor);
      });
  return read;
}

std::optional<std::string> nextCursor(const Json& body) {
  const Json* paging = JsonAccess::dict(body, "paging");
  if (paging == nullptr || !JsonAccess::string(*paging, "next")) return std::nullopt;
  const Json* cursors = JsonAccess::dict(*paging, "cursors");
  return cursors == nullptr ? std::nullopt : JsonAccess::string(*cursors, "after");
}

Throttle throttle(const StringMap& headers) {
  const Json insightsUse = headerObject(headers, "x-fb-ads-insights-throttle");
  const Json accountUse = headerObject(headers, "x-ad-account-usage");
  double percent = std::max({figure(insightsUse, "app_id_util_pct"), figure(insightsUse, "acc_id_util_pct"),
                             figure(accountUse, "acc_id_util_pct")});
  double minutes = 0;
  for (const char* name : {"x-business-use-case-usage", "x-business-use-case"}) {
    const Json usage = headerObject(headers, name);
    for (const auto& [business, entries] : usage.items()) {
      if (!entries.is_array() || !std::ranges::all_of(entries, [](const Json& e) { return e.is_object(); })) {
        continue;
      }
      for (const Json& entry : entries) {
        percent = std::max({percent, figure(entry, "call_count"), figure(entry, "total_cputime"),
                            figure(entry, "total_time")});
        minutes = std::max(minutes, figure(entry, "estimated_time_to_regain_access"));
      }
    }
  }
  // A regain time too large to count in seconds says nothing usable.
  const double seconds = Numbers::finite(minutes * 60).value_or(0);
  if (seconds > 0) return {.percent = percent, .wait = std::min(seconds, kLongestWait)};
  return {.percent = percent, .wait = percent >= kBusyPercent ? kBusyWait : 0};
}

std::string timeRange(double first, double last, TimeZone tz) {
  OrderedJson range;
  range["since"] = Days::string(first, tz);
  range["until"] = Days::string(last, tz);
  return JsonCodec::dumpCompact(range);
}

double conversions(const Json& row) {
  const auto actions = JsonAccess::array(row, "actions");
  return preferredCount(actions, kPurchases) + preferredCount(actions, kLeads);
}

}  // namespace morvi::metaads
