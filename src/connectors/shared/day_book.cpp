#include "connectors/shared/day_book.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/support/json_codec.h"

namespace morvi {
namespace {

// Labels compare by their Unicode scalars after canonical composition, so the same text typed
// with a precomposed or a combining accent sorts alike; upper-case ASCII comes before lower-case.
std::string canonicalForm(const std::string& label) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return label;
  const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(label), status);
  if (U_FAILURE(status)) return label;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

std::optional<std::map<std::string, double>> decodeFigures(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  std::map<std::string, double> figures;
  for (const auto& [name, value] : object.items()) {
    if (!value.is_number()) return std::nullopt;
    figures[name] = value.get<double>();
  }
  return figures;
}

std::optional<DayBook::Entry> decodeEntry(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto m = object.find("m");
  const auto by = object.find("by");
  if (m == object.end() || by == object.end() || !by->is_object()) return std::nullopt;
  DayBook::Entry entry;
  auto totals = decodeFigures(*m);
  if (!totals) return std::nullopt;
  entry.m = std::move(*totals);
  for (const auto& [dim, labels] : by->items()) {
    if (!labels.is_object()) return std::nullopt;
    auto& byLabel = entry.by[dim];
    for (const auto& [label, figures] : labels.items()) {
      auto shares = decodeFigures(figures);
      if (!shares) return std::nullopt;
      byLabel[label] = std::move(*shares);
    }
  }
  return entry;
}

bool allFinite(const std::map<std::string, double>& figures) {
  return std::ranges::all_of(figures, [](const auto& figure) { return std::isfinite(figure.second); });
}

// Adds a value to a total unless the sum would leave a double's range: such a sum is no figure,
// and the total keeps what it had.
void addFinite(double& total, double value) {
  const double sum = total + value;
  if (std::isfinite(sum)) total = sum;
}

}  // namespace

double utcDayAfter(double day, int n) {
  return Days::add(n, day, Days::utc());
}

std::string utcDayKey(double date) {
  return Days::string(date, Days::utc());
}

void DayBook::Entry::add(const std::string& metric, double value, const std::optional<std::string>& dim,
                         const std::optional<std::string>& label) {
  if (!std::isfinite(value)) return;
  addFinite(m[metric], value);
  if (dim && label) addFinite(by[*dim][*label][metric], value);
}

std::optional<std::string> DayBook::encode() const {
  Json stored = Json::object();
  Json& dayObjects = stored["days"] = Json::object();
  for (const auto& [key, entry] : days) {
    if (!allFinite(entry.m)) return std::nullopt;
    Json by = Json::object();
    for (const auto& [dim, labels] : entry.by) {
      Json byLabel = Json::object();
      for (const auto& [label, shares] : labels) {
        if (!allFinite(shares)) return std::nullopt;
        byLabel[label] = shares;
      }
      by[dim] = std::move(byLabel);
    }
    dayObjects[key] = Json{{"m", Json(entry.m)}, {"by", std::move(by)}};
  }
  return JsonCodec::dumpCompact(stored);
}

std::optional<DayBook> DayBook::decode(std::string_view text) {
  const auto stored = JsonCodec::parse(text);
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto dayObjects = stored->find("days");
  if (dayObjects == stored->end() || !dayObjects->is_object()) return std::nullopt;
  DayBook book;
  for (const auto& [key, object] : dayObjects->items()) {
    auto entry = decodeEntry(object);
    if (!entry) return std::nullopt;
    book.days.emplace(key, std::move(*entry));
  }
  return book;
}

DayBook DayBook::load(const Cache& cache, const std::string& key) {
  const auto text = cache.kv(key);
  if (!text) return {};
  auto book = decode(*text);
  return book ? std::move(*book) : DayBook{};
}

void DayBook::save(Cache& cache, const std::string& key) const {
  DayBook kept;
  const size_t dropped = days.size() > maxStoredDays ? days.size() - maxStoredDays : 0;
  kept.days.insert(std::next(days.begin(), static_cast<std::ptrdiff_t>(dropped)), days.end());
  if (const auto text = kept.encode()) cache.setKV(key, *text);
}

DayMap DayBook::series(const std::string& metric) const {
  DayMap values;
  for (const auto& [key, entry] : days) {
    if (const auto it = entry.m.find(metric); it != entry.m.end()) values.emplace(key, it->second);
  }
  return values;
}

double DayBook::firstGap(double from, double to, double settled) const {
  double day = from;
  if (!(day < to)) return to;
  while (true) {
    if (!(day < settled)) return day;
    if (!days.contains(utcDayKey(day))) return day;
    const double next = utcDayAfter(day, 1);
    // A day the calendar cannot move past must be read again rather than loop here.
    if (!(next > day)) return day;
    day = next;
    if (!(day < to)) return to;
  }
}

std::map<std::string, double> DayBook::totals(const std::string& dim, const std::string& metric, double from,
                                              int count) const {
  std::map<std::string, double> sums;
  for (int i = 0; i < count; ++i) {
    const auto entry = days.find(utcDayKey(utcDayAfter(from, i)));
    if (entry == days.end()) continue;
    const auto labels = entry->second.by.find(dim);
    if (labels == entry->second.by.end()) continue;
    for (const auto& [label, shares] : labels->second) {
      const auto share = shares.find(metric);
      addFinite(sums[label], share == shares.end() ? 0.0 : share->second);
    }
  }
  return sums;
}

std::vector<Row> DayBook::top(const std::string& dim, const std::string& metric, double from,
                              int count) const {
  struct Ranked {
    std::string canonical;
    std::string label;
    double total = 0;
  };
  std::vector<Ranked> ranked;
  for (const auto& [label, total] : totals(dim, metric, from, count)) {
    if (total > 0) ranked.push_back({canonicalForm(label), label, total});
  }
  std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.canonical != b.canonical) return a.canonical < b.canonical;
    return a.label < b.label;
  });
  std::vector<Row> rows;
  for (const auto& entry : ranked) {
    if (rows.size() == maxTopRows) break;
    rows.push_back(Row{.label = entry.label, .value = entry.total, .extra = std::nullopt});
  }
  return rows;
}

}  // namespace morvi
