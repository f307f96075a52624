#include "connectors/stores/appstore/app_store_day_report.h"

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "connectors/stores/store_figures.h"
#include "connectors/stores/store_files.h"
#include "core/model/morvi_error.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"

namespace morvi::appstore {

const std::set<std::string, std::less<>> kFirstTime = {"1", "1F", "1T", "F1", "1E", "1EP", "1EU"};
const std::set<std::string, std::less<>> kUpdateTypes = {"7", "7F", "7T", "F7"};
const std::set<std::string, std::less<>> kNotUnits = {"7", "7F", "7T", "F7", "3", "3F", "IA3"};

std::string_view trimmedCell(std::string_view cell) {
  const size_t first = cell.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return cell.substr(first, cell.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> cells(std::string_view line) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (;;) {
    const size_t tab = line.find('\t', begin);
    out.push_back(trimmedCell(
        line.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin)));
    if (tab == std::string_view::npos) return out;
    begin = tab + 1;
  }
}

std::optional<size_t> column(const std::vector<std::string_view>& header, std::string_view prefix) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i].starts_with(prefix)) return i;
  }
  return std::nullopt;
}

// The cell of an optional column; empty when the column is missing or the row ends before it.
std::string_view cellAt(const std::vector<std::string_view>& row, std::optional<size_t> index) {
  return index && *index < row.size() ? row[*index] : std::string_view();
}

std::optional<double> finiteNumber(std::string_view cell) {
  return Numbers::finite(Numbers::parseDoubleC(cell));
}

Json figures(const std::map<std::string, double>& byCode) {
  Json out = Json::object();
  for (const auto& [code, value] : byCode) out[code] = value;
  return out;
}

std::optional<std::map<std::string, double>> readFigures(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  std::map<std::string, double> out;
  for (const auto& [code, value] : found->items()) {
    if (!value.is_number() || !std::isfinite(value.get<double>())) return std::nullopt;
    out[code] = value.get<double>();
  }
  return out;
}

std::optional<double> readNumber(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number() || !std::isfinite(found->get<double>()))
    return std::nullopt;
  return found->get<double>();
}

// What a report being read has named so far, against the bounds of one day.
class Bounds {
 public:
  AppDay& app(DayReport& report, const std::string& key) {
    const auto found = report.apps.find(key);
    if (found != report.apps.end()) return found->second;
    if (report.apps.size() == DayReport::kMaxApps) refuse("names more than 2,000 apps");
    weigh(key.size() + kPerApp);
    return report.apps[key];
  }

  // The figure of a code ("GB", "EUR") in one of an app's maps, `seen` the codes of the whole report.
  double& figure(std::map<std::string, double>& byCode, const std::string& code, std::set<std::string>& seen,
                 size_t most, const char* what) {
    const auto found = byCode.find(code);
    if (found != byCode.end()) return found->second;
    if (!seen.contains(code)) {
      if (seen.size() == most) refuse("names more than " + std::to_string(most) + " " + what);
      seen.insert(code);
    }
    weigh(code.size() + kPerFigure);
    return byCode[code];
  }

  void weigh(size_t bytes) {
    stored_ += bytes;
    if (stored_ > DayReport::kMaxStored) refuse("is larger than Morvilane keeps for one day");
  }

  std::set<std::string> countries;
  std::set<std::string> currencies;

 private:
  // The cache's form spends about this much on an app beyond its key, and on a figure beyond its code.
  static constexpr size_t kPerApp = 40;
  static constexpr size_t kPerFigure = 25;

  [[noreturn]] static void refuse(const std::string& why) {
    throw MorviError(MorviError::Kind::provider,
                     "A daily sales report of App Store Connect " + why + ", more than Morvilane reads.");
  }

  size_t stored_ = 0;
};

DayReport DayReport::parse(std::string_view text) {
  DayReport report;
  const auto lines = StoreFiles::lines(text);
  if (lines.empty()) return report;
  const auto header = cells(lines.front());
  const auto sku = column(header, "SKU");
  const auto type = column(header, "Product Type Identifier");
  const auto units = column(header, "Units");
  const auto proceeds = column(header, "Developer Proceeds");
  if (!sku || !type || !units || !proceeds) return report;
  const auto country = column(header, "Country Code");
  const auto currency = column(header, "Currency of Proceeds");
  const auto parent = column(header, "Parent Identifier");
  auto developerColumn = column(header, "Developer");
  if (developerColumn == proceeds) developerColumn.reset();
  const size_t needed = std::max({*sku, *type, *units, *proceeds});
  Bounds bounds;

  for (size_t i = 1; i < lines.size(); ++i) {
    const auto row = cells(lines[i]);
    if (row.size() <= needed) continue;
    const std::string_view parentCell = cellAt(row, parent);
    const std::string key(parentCell.empty() ? row[*sku] : parentCell);
    if (key.empty()) continue;
    const auto count = finiteNumber(row[*units]);
    if (!count) continue;
    AppDay& app = bounds.app(report, key);
    const std::string_view productType = row[*type];
    if (kFirstTime.contains(productType)) {
      const std::string code = upperCode(cellAt(row, country));
      if (!code.empty())
        addWithinRange(bounds.figure(app.c, code, bounds.countries, kMaxCountries, "countries"), *count);
      addWithinRange(app.d, *count);
    }
    if (kUpdateTypes.contains(productType)) addWithinRange(app.u, *count);
    if (!kNotUnits.contains(productType)) addWithinRange(app.n, *count);
    const double amount = *count * finiteNumber(row[*proceeds]).value_or(0);
    const std::string code = upperCode(cellAt(row, currency));
    if (std::isfinite(amount) && amount != 0 && !code.empty())
      addWithinRange(bounds.figure(app.p, code, bounds.currencies, kMaxCurrencies, "currencies"), amount);
    if (!report.developer && developerColumn) {
      const std::string_view name = cellAt(row, developerColumn);
      if (!name.empty()) {
        bounds.weigh(name.size());
        report.developer = std::string(name);
      }
    }
  }
  return report;
}

std::string DayReport::encode() const {
  Json apps = Json::object();
  for (const auto& [key, app] : this->apps) {
    apps[key] = {{"d", app.d}, {"u", app.u}, {"n", app.n}, {"p", figures(app.p)}, {"c", figures(app.c)}};
  }
  Json out = {{"apps", std::move(apps)}};
  if (developer) out["developer"] = *developer;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<DayReport> DayReport::decode(std::string_view text) {
  const auto json = JsonCodec::parse(text);
  if (!json || !json->is_object()) return std::nullopt;
  const auto apps = json->find("apps");
  if (apps == json->end() || !apps->is_object()) return std::nullopt;
  DayReport report;
  for (const auto& [key, value] : apps->items()) {
    if (!value.is_object()) return std::nullopt;
    const auto d = readNumber(value, "d");
    const auto u = readNumber(value, "u");
    const auto n = readNumber(value, "n");
    auto p = readFigures(value, "p");
    auto c = readFigures(value, "c");
    if (!d || !u || !n || !p || !c) return std::nullopt;
    report.apps[key] = {.d = *d, .u = *u, .n = *n, .p = std::move(*p), .c = std::move(*c)};
  }
  const auto developer = json->find("developer");
  if (developer != json->end()) {
    if (!developer->is_string()) return std::nullopt;
    report.developer = developer->get<std::string>();
  }
  return report;
}

}  // namespace morvi::appstore
