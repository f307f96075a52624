#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdio>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/store_figures.h"
#include "connectors/stores/store_files.h"
#include "core/engine/series_math.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"
#include "core/support/white_space.h"

namespace morvi::googleplay {

struct Month {
  int year = 0;
  int month = 0;

  Month next() const { return month == 12 ? Month{year + 1, 1} : Month{year, month + 1}; }
  auto operator<=>(const Month&) const = default;
};

// The base-10 number of `length` characters at `at`, 0 when the text is shorter or they are not
// all digits.
int digitsAt(std::string_view text, size_t at, size_t length) {
  if (text.size() < at + length) return 0;
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + length, value);
  return error == std::errc() && end == first + length ? value : 0;
}

std::string formatted(const char* pattern, int year, int month) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, year, month);
  return text;
}

// Percent-encoding that keeps letters, marks and numbers of any script and "-._~".
std::string encodedSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < size) {
    const int32_t begin = index;
    UChar32 c = 0;
    U8_NEXT(data, index, size, c);
    const auto category = c < 0 ? 0 : U_GET_GC_MASK(c);
    const bool kept = c == '-' || c == '.' || c == '_' || c == '~' ||
                      (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    for (int32_t i = begin; i < index; ++i) {
      if (kept) {
        out += static_cast<char>(data[i]);
      } else {
        out += '%';
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
      }
    }
  }
  return out;
}

std::optional<InstallMap> decodeMonth(const std::string& text) {
  const auto json = JsonCodec::parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  InstallMap out;
  for (const auto& [day, countries] : json->items()) {
    if (!countries.is_object()) return std::nullopt;
    for (const auto& [country, value] : countries.items()) {
      if (!value.is_number() || !std::isfinite(value.get<double>())) return std::nullopt;
      out[day][country] = value.get<double>();
    }
  }
  return out;
}

std::string encodeMonth(const InstallMap& month) {
  Json out = Json::object();
  for (const auto& [day, countries] : month) {
    out[day] = Json::object();
    for (const auto& [country, value] : countries) out[day][country] = value;
  }
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

MorviError downloadFailure(const HTTPResponse& response) {
  if (response.status == 401 || response.status == 403) {
    return MorviError(MorviError::Kind::auth,
                      "The service account cannot read the reports bucket. In Play Console give it View app "
                      "information and download bulk reports (read-only) for the whole account.");
  }
  if (response.status == 429) {
    return MorviError(MorviError::Kind::rateLimited, "Google Cloud Storage is rate limiting requests.",
                      HTTP::retryAfter(response.headers));
  }
  return MorviError(MorviError::Kind::provider,
                    "Google Cloud Storage answered " + std::to_string(response.status) + ".");
}

std::string trimmedHeader(std::string_view name) {
  std::string_view text = WhiteSpace::trim(name);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (text.ends_with(kByteOrderMark)) text.remove_suffix(kByteOrderMark.size());
  return std::string(text);
}

std::string bucketName(std::string_view text) {
  std::string_view name = WhiteSpace::trim(text);
  if (name.starts_with("gs://")) name.remove_prefix(5);
  while (name.starts_with('/')) name.remove_prefix(1);
  return std::string(name.substr(0, name.find('/')));
}

std::string objectURL(const std::string& bucket, const std::string& object) {
  return std::string(kStorage) + "/storage/v1/b/" + encodedSegment(bucket) + "/o/" + encodedSegment(object) +
         "?alt=media";
}

InstallMap installs(const std::string& package, const std::string& bucket, const ServiceAccount& account,
                    const std::string& from, const std::string& today, Cache& cache, std::stop_token stop) {
  Month month{digitsAt(from, 0, 4), digitsAt(from, 5, 2)};
  const Month last{digitsAt(today, 0, 4), digitsAt(today, 5, 2)};
  InstallMap result;
  if (month.year < 1 || month.month < 1 || month.month > 12 || last < month) return result;
  for (int read = 1;; ++read) {
    const std::string monthKey = formatted("%04d%02d", month.year, month.month);
    const Month following = month.next();
    const bool settled = today >= formatted("%04d-%02d-11", following.year, following.month);
    const std::string cacheKey = "googleplay:installs:" + bucket + ":" + package + ":" + monthKey;
    std::optional<InstallMap> data;
    if (settled) {
      if (const auto stored = cache.kv(cacheKey)) data = decodeMonth(*stored);
    }
    if (!data) {
      const std::string token = GoogleServiceTokens::shared().token(account, stop);
      const std::string object = "stats/installs/installs_" + package + "_" + monthKey + "_country.csv";
      const HTTPResponse response =
          HTTP::send({.url = objectURL(bucket, object), .headers = bearerAuth(token), .stop = stop});
      if (response.status == 404) {
        data.emplace();
      } else if (response.status >= 200 && response.status <= 299) {
        data = parseInstalls(StoreFiles::text(response.data));
        if (settled) cache.setKV(cacheKey, encodeMonth(*data));
      } else {
        throw downloadFailure(response);
      }
    }
    for (auto& [day, countries] : *data) result[day] = std::move(countries);
    if (last < following || read >= kMaxMonths) return result;
    month = following;
  }
}

InstallMap parseInstalls(std::string_view text) {
  InstallMap result;
  const auto lines = StoreFiles::lines(text);
  if (lines.empty()) return result;
  const auto header = StoreFiles::csvFields(lines.front());
  const auto column = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t i = 0; i < header.size(); ++i) {
      if (trimmedHeader(header[i]) == name) return i;
    }
    return std::nullopt;
  };
  const auto date = column("Date");
  const auto country = column("Country");
  auto installs = column("Daily User Installs");
  if (!installs) installs = column("Daily Device Installs");
  if (!date || !country || !installs) return result;
  const size_t needed = std::max({*date, *country, *installs});
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto fields = StoreFiles::csvFields(lines[i]);
    if (fields.size() <= needed) continue;
    const auto count = Numbers::finite(Numbers::parseDoubleC(WhiteSpace::trim(fields[*installs])));
    const std::string_view day = WhiteSpace::trim(fields[*date]);
    if (!count || day.size() != 10) continue;
    const std::string code = upperCode(WhiteSpace::trim(fields[*country]));
    addWithinRange(result[std::string(day)][code.empty() ? "Unknown" : code], *count);
  }
  return result;
}

bool isInstallsQuery(const Query& query) {
  if (query.metric != "installs") return false;
  return query.kind == QueryKind::total || query.kind == QueryKind::series ||
         (query.kind == QueryKind::list && query.dimension == "countries");
}

void failAll(const std::vector<Query>& queries, const std::string& message, const Fetch& fetch) {
  for (const Query& query : queries) {
    fetch.results[query.key()] = QueryResult::failed(message, MetricUnit::count, fetch.ctx.now);
  }
}

void installStage(const std::vector<Query>& queries, const Fetch& fetch) {
  std::vector<Query> inst;
  std::copy_if(queries.begin(), queries.end(), std::back_inserter(inst), isInstallsQuery);
  if (inst.empty()) return;
  const std::string bucket(FormFields::entry(fetch.ctx.source.meta, "bucket"));
  if (bucket.empty()) {
    failAll(inst, "Add the reports bucket to this source to see installs. Google has no API for them.",
            fetch);
    return;
  }
  InstallMap byCountry;
  try {
    byCountry = installs(fetch.package, bucket, fetch.account, span(inst, fetch).first,
                         Days::string(fetch.today, fetch.zone), *fetch.ctx.cache, fetch.ctx.stop);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth && error.kind() != MorviError::Kind::provider) throw;
    failAll(inst, error.message(), fetch);
    return;
  }
  DayMap totals;
  for (const auto& [day, countries] : byCountry) {
    double total = 0;
    for (const auto& [country, count] : countries) addWithinRange(total, count);
    totals[day] = total;
  }
  const auto dataDate = latestDay(totals);
  for (const Query& query : inst) {
    if (query.kind != QueryKind::list) {
      QueryResult result = SeriesMath::answer(query, totals, MetricUnit::count, fetch.ctx.now, fetch.zone,
                                              std::nullopt, dataDate);
      if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
      fetch.results[query.key()] = std::move(result);
      continue;
    }
    const DayWindow window = Days::windows(query.range, fetch.ctx.now, fetch.zone);
    QueryResult result;
    result.rows = topRows(byCountry, window.start, window.days, [](const std::string& code) {
      return code == "Unknown" ? code : countryName(code);
    });
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = MetricUnit::count;
    result.asOf = fetch.ctx.now;
    result.dataDate = dataDate;
    fetch.results[query.key()] = std::move(result);
  }
}

}  // namespace morvi::googleplay
