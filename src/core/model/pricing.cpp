#include "core/model/pricing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/support/files.h"
#include "core/support/paths.h"

namespace morvi {
namespace {

const std::vector<ModelPrice>& builtInRows() {
  static const std::vector<ModelPrice> rows{
      {"fable-5-2", 8, 40, 0.2},
      {"mythos-5-2", 8, 40, 0.2},
      {"fable-5", 10, 50},
      {"mythos-5", 10, 50},
      {"opus-5-5", 4, 20, 0.2},
      {"opus-5", 5, 25},
      {"opus-4-8", 5, 25},
      {"opus-4-7", 5, 25},
      {"opus-4-6", 5, 25},
      {"opus-4-5", 5, 25},
      {"opus-4", 15, 75},
      {"opus", 5, 25},
      {"sonnet-5-5", 2, 10, 0.1},
      {"sonnet-5", 2, 10},
      {"sonnet-4", 3, 15},
      {"sonnet-3", 3, 15},
      {"sonnet", 2, 10},
      {"haiku-5-5", 0.1, 0.5},
      {"haiku-4-5", 1, 5},
      {"haiku-3-5", 0.8, 4},
      {"haiku", 0.1, 0.5},
      {"gpt-5-mini", 0.25, 2, 0.025},
      {"gpt-5-nano", 0.05, 0.4, 0.005},
      {"mini", 0.25, 2, 0.025},
      {"nano", 0.05, 0.4, 0.005},
      {"gpt-5", 1.25, 10, 0.125},
      {"codex", 1.25, 10, 0.125},
      {"gpt-4.1", 2, 8, 0.5},
      {"o4-mini", 1.1, 4.4, 0.275},
      {"o3", 2, 8, 0.5},
      {"gpt", 1.25, 10, 0.125},
  };
  return rows;
}

// The rows of "prices.json"; empty when the file is missing, unreadable, not a JSON array, holds
// a malformed entry or holds no entry at all. A bad file is ignored without a word.
std::vector<ModelPrice> userRows() {
  const auto text = Files::read(Paths::root() / "prices.json");
  if (!text) return {};
  const auto json = JsonCodec::parse(*text);
  if (!json || !json->is_array()) return {};
  std::vector<ModelPrice> rows;
  rows.reserve(json->size());
  try {
    for (const auto& item : *json) rows.push_back(ModelPrice::fromJson(item));
  } catch (const DecodeError&) {
    return {};
  }
  return rows;
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The usage scanners ask for the same few model names millions of times, so each table remembers
// its answer per normalised name. The memo is bounded: past the limit, names are searched afresh.
class PriceTable {
 public:
  explicit PriceTable(std::vector<ModelPrice> rows) : rows_(std::move(rows)) {}

  const std::vector<ModelPrice>& rows() const { return rows_; }

  const ModelPrice* find(std::string_view normalised) const {
    {
      std::shared_lock lock(memoLock_);
      if (const auto it = memo_.find(normalised); it != memo_.end()) return it->second;
    }
    const ModelPrice* row = search(normalised);
    std::unique_lock lock(memoLock_);
    if (memo_.size() < kMemoLimit) memo_.emplace(std::string(normalised), row);
    return row;
  }

 private:
  static constexpr size_t kMemoLimit = 1024;

  // The longest fragment that occurs in the name; the earlier row on a tie.
  const ModelPrice* search(std::string_view normalised) const {
    const ModelPrice* best = nullptr;
    for (const auto& row : rows_) {
      if (normalised.find(row.match) == std::string_view::npos) continue;
      if (best == nullptr || row.match.size() > best->match.size()) best = &row;
    }
    return best;
  }

  std::vector<ModelPrice> rows_;
  mutable std::shared_mutex memoLock_;
  mutable std::unordered_map<std::string, const ModelPrice*, TextHash, std::equal_to<>> memo_;
};

std::mutex gBuildLock;
std::atomic<const PriceTable*> gCurrent{nullptr};

// Every table ever built, kept until the process ends so rows handed out stay valid even across
// a test's reload. Deliberately never destroyed: other threads may still price at exit.
std::vector<std::unique_ptr<const PriceTable>>& builtTables() {
  static auto* tables = new std::vector<std::unique_ptr<const PriceTable>>;
  return *tables;
}

// Caller holds gBuildLock.
const PriceTable* build() {
  auto rows = userRows();
  const auto& builtIn = builtInRows();
  rows.insert(rows.end(), builtIn.begin(), builtIn.end());
  auto& tables = builtTables();
  tables.push_back(std::make_unique<const PriceTable>(std::move(rows)));
  gCurrent.store(tables.back().get(), std::memory_order_release);
  return tables.back().get();
}

const PriceTable& currentTable() {
  if (const PriceTable* table = gCurrent.load(std::memory_order_acquire)) return *table;
  std::lock_guard lock(gBuildLock);
  if (const PriceTable* table = gCurrent.load(std::memory_order_acquire)) return *table;
  return *build();
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Lower-cases the name, turns every "." into "-", then every "gpt-4-1" into "gpt-4.1". Writes into
// `out`, whose capacity is reused from call to call.
std::string_view normalise(std::string_view model, std::string& out) {
  out.clear();
  if (isAscii(model)) {
    for (const char c : model) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  } else {
    icu::UnicodeString::fromUTF8(icu::StringPiece(model.data(), static_cast<int32_t>(model.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
  }
  for (char& c : out) {
    if (c == '.') c = '-';
  }
  constexpr std::string_view kSplit = "gpt-4-1";
  for (size_t at = out.find(kSplit); at != std::string::npos; at = out.find(kSplit, at + kSplit.size())) {
    out[at + 5] = '.';
  }
  return out;
}

}  // namespace

OrderedJson ModelPrice::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["match"] = match;
  JsonCodec::putNumber(json, "input", input);
  JsonCodec::putNumber(json, "output", output);
  JsonCodec::putOptional(json, "cacheRead", cacheRead);
  JsonCodec::putOptional(json, "cacheWrite", cacheWrite);
  JsonCodec::putOptional(json, "cacheWrite1h", cacheWrite1h);
  return json;
}

ModelPrice ModelPrice::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "model price");
  ModelPrice price;
  price.match = JsonCodec::requireString(json, "match");
  price.input = JsonCodec::requireNumber(json, "input");
  price.output = JsonCodec::requireNumber(json, "output");
  price.cacheRead = JsonCodec::optionalNumber(json, "cacheRead");
  price.cacheWrite = JsonCodec::optionalNumber(json, "cacheWrite");
  price.cacheWrite1h = JsonCodec::optionalNumber(json, "cacheWrite1h");
  return price;
}

namespace Pricing {

const std::vector<ModelPrice>& table() {
  return currentTable().rows();
}

const ModelPrice* price(std::string_view model) {
  thread_local std::string scratch;
  return currentTable().find(normalise(model, scratch));
}

double cost(std::string_view model, double input, double output, double cacheRead, double cacheWrite5m,
            double cacheWrite1h) {
  const ModelPrice* row = price(model);
  if (row == nullptr) return 0;
  const double readPrice = row->cacheRead.value_or(0.1 * row->input);
  const double shortWritePrice = row->cacheWrite.value_or(1.25 * row->input);
  const double longWritePrice = row->cacheWrite1h.value_or(2 * row->input);
  return (input * row->input + output * row->output + cacheRead * readPrice + cacheWrite5m * shortWritePrice +
          cacheWrite1h * longWritePrice) /
         1'000'000;
}

void reloadForTesting() {
  std::lock_guard lock(gBuildLock);
  build();
}

}  // namespace Pricing
}  // namespace morvi
