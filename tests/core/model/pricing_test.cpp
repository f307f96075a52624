#include "core/model/pricing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>

#include "support/test_environment.h"

namespace morvi {
namespace {

// Every test prices against a fresh data folder; afterwards the table is rebuilt from the process's
// own data folder so no other test sees these files.
class PricingTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.emplace();
    Pricing::reloadForTesting();
  }
  void TearDown() override {
    home_.reset();
    Pricing::reloadForTesting();
  }

  void usePrices(const std::string& text) {
    test::writeText(home_->file("prices.json"), text);
    Pricing::reloadForTesting();
  }

  std::optional<test::TempHome> home_;
};

std::string matchOf(std::string_view model) {
  const ModelPrice* row = Pricing::price(model);
  return row == nullptr ? "(none)" : row->match;
}

TEST(ModelPrice, JsonForm) {
  const ModelPrice plain{"sonnet-4", 3, 15};
  EXPECT_EQ(plain.toJson().dump(), R"({"match":"sonnet-4","input":3.0,"output":15.0})");
  const ModelPrice full{"x", 1, 2, 0.1, 1.25, 2};
  EXPECT_EQ(full.toJson().dump(),
            R"({"match":"x","input":1.0,"output":2.0,"cacheRead":0.1,"cacheWrite":1.25,"cacheWrite1h":2.0})");
  EXPECT_EQ(ModelPrice::fromJson(Json::parse(full.toJson().dump())), full);

  ModelPrice broken{"x", std::numeric_limits<double>::infinity(), 2,
                    std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FALSE(JsonCodec::containsNonFinite(broken.toJson()));
  EXPECT_EQ(broken.toJson().dump(), R"({"match":"x","output":2.0})");

  EXPECT_EQ(
      ModelPrice::fromJson(Json::parse(
          R"({"match":"sonnet-4","input":3,"output":15,"cacheRead":null,"cacheWrite":null,"note":"mine"})")),
      plain);
  for (const char* bad : {R"({"match":"opus","input":1})", R"({"input":1,"output":2})",
                          R"({"match":"opus","input":"1","output":2})", R"({"match":7,"input":1,"output":2})",
                          R"({"match":"opus","input":1,"output":2,"cacheRead":"0.1"})", R"(["opus",1,2])"}) {
    EXPECT_THROW(ModelPrice::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

TEST_F(PricingTest, BuiltInTable) {
  EXPECT_EQ(Pricing::asOf, "2026-11-03");
  const auto& table = Pricing::table();
  ASSERT_EQ(table.size(), 31u);
  EXPECT_EQ(table.front(), (ModelPrice{"fable-5-2", 8, 40, 0.2}));
  EXPECT_EQ(table[10], (ModelPrice{"opus-4", 15, 75}));
  EXPECT_EQ(table[27], (ModelPrice{"gpt-4.1", 2, 8, 0.5}));
  EXPECT_EQ(table.back(), (ModelPrice{"gpt", 1.25, 10, 0.125}));
  for (const auto& row : table) {
    EXPECT_FALSE(row.cacheWrite || row.cacheWrite1h) << row.match;
  }
}

TEST_F(PricingTest, LongestFragmentWinsEarlierOnATie) {
  for (const auto& [model, match] : std::initializer_list<std::pair<const char*, const char*>>{
           {"claude-opus-4-5", "opus-4-5"},
           {"claude-opus-4-5-20251101", "opus-4-5"},
           {"claude-opus-4-1", "opus-4"},
           {"claude-3-opus", "opus"},
           {"claude-3-5-haiku", "haiku"},
           {"claude-haiku-4-5", "haiku-4-5"},
           {"claude-sonnet-4-5", "sonnet-4"},
           {"claude-fable-5-2", "fable-5-2"},
           {"claude-mythos-5", "mythos-5"},
           {"Claude-Opus-4.5", "opus-4-5"},
           {"gpt-4.1-mini", "gpt-4.1"},  // "gpt-4-1" is turned back into "gpt-4.1", beating "mini"
           {"gpt-4-1", "gpt-4.1"},
           {"GPT-4.1", "gpt-4.1"},
           {"gpt-5.1-codex", "gpt-5"},  // "gpt-5" and "codex" tie at 5 characters
           {"GPT-5-Mini", "gpt-5-mini"},
           {"gpt-5-nano", "gpt-5-nano"},
           {"o3-mini", "mini"},
           {"o3", "o3"},
           {"o4-mini", "o4-mini"},
           {"gemini-2.5-pro", "mini"},
           {"gpt-4o", "gpt"},
           {"CLAUDE-HAIKU-4.5 — ÉDITION", "haiku-4-5"},
           {"llama-3", "(none)"},
           {"", "(none)"}}) {
    EXPECT_EQ(matchOf(model), match) << model;
    EXPECT_EQ(matchOf(model), match) << model << " (remembered)";
  }
}

TEST_F(PricingTest, Cost) {
  EXPECT_DOUBLE_EQ(Pricing::cost("claude-sonnet-4-5", 1'000'000, 100'000, 2'000'000, 100'000, 0), 5.475);
  // Cache prices that a row leaves out follow its input price: 0.1, 1.25 and 2 times.
  EXPECT_DOUBLE_EQ(Pricing::cost("claude-opus-4-5", 0, 0, 1'000'000, 1'000'000, 1'000'000), 0.5 + 6.25 + 10);
  EXPECT_DOUBLE_EQ(Pricing::cost("gpt-5", 1'000'000, 1'000'000, 1'000'000, 0, 0), 1.25 + 10 + 0.125);
  EXPECT_EQ(Pricing::cost("llama-3", 1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000), 0);
  EXPECT_EQ(Pricing::cost("claude-opus-4-5", 0, 0, 0, 0, 0), 0);
}

TEST_F(PricingTest, PricesFile) {
  struct Case {
    const char* file;
    size_t rows;
    double opusInput;  // claude-opus-4-5, per million input tokens
  };
  for (const auto& [file, rows, opusInput] : std::initializer_list<Case>{
           {R"([{"match": "opus-4-5", "input": 4, "output": 20}])", 32, 4},
           {R"([{"match": "opus", "input": 1}])", 31, 5},
           {R"([{"match": "opus-4-5", "input": 4, "output": 20}, {"match": "opus", "input": 1}])", 31, 5},
           {"[]", 31, 5},
           {R"({"match": "opus-4-5", "input": 4, "output": 20})", 31, 5},
           {"not json", 31, 5},
           {"", 31, 5},
           // Compared as stored: an upper-case letter or a "." never matches a normalised name.
           {R"([{"match": "Opus-4-5", "input": 4, "output": 20}])", 32, 5},
           {R"([{"match": "opus-4.5", "input": 4, "output": 20}])", 32, 5},
           // A longer user fragment beats the built-in one.
           {R"([{"match": "claude-opus-4-5", "input": 3, "output": 15, "cacheRead": null}])", 32, 3}}) {
    usePrices(file);
    EXPECT_EQ(Pricing::table().size(), rows) << file;
    EXPECT_DOUBLE_EQ(Pricing::cost("claude-opus-4-5", 1'000'000, 0, 0, 0, 0), opusInput) << file;
  }

  usePrices(R"([{"match": "opus-4-5", "input": 4, "output": 20}, {"match": "llama", "input": 0.5, "output": 1,
                 "cacheRead": 0.05, "cacheWrite": 0.6, "cacheWrite1h": 1}])");
  EXPECT_EQ(Pricing::table()[1], (ModelPrice{"llama", 0.5, 1, 0.05, 0.6, 1}));
  EXPECT_EQ(Pricing::table()[2], (ModelPrice{"fable-5-2", 8, 40, 0.2}));
  EXPECT_DOUBLE_EQ(Pricing::cost("claude-opus-4-5", 0, 1'000'000, 0, 0, 0), 20);
  EXPECT_DOUBLE_EQ(Pricing::cost("Llama-3", 1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000),
                   0.5 + 1 + 0.05 + 0.6 + 1);
}

TEST_F(PricingTest, AFolderInPlaceOfTheFileIsIgnored) {
  std::filesystem::create_directories(home_->file("prices.json"));
  Pricing::reloadForTesting();
  EXPECT_EQ(Pricing::table().size(), 31u);
}

TEST_F(PricingTest, TableIsBuiltOnceRowsOutliveAReload) {
  const ModelPrice* before = Pricing::price("claude-opus-4-5");
  ASSERT_NE(before, nullptr);
  // Without a rebuild a new file changes nothing: prices are read once per process.
  test::writeText(home_->file("prices.json"), R"([{"match": "opus-4-5", "input": 4, "output": 20}])");
  EXPECT_EQ(Pricing::price("claude-opus-4-5"), before);
  EXPECT_EQ(Pricing::table().size(), 31u);

  Pricing::reloadForTesting();
  EXPECT_EQ(Pricing::price("claude-opus-4-5")->input, 4);
  EXPECT_EQ(before->input, 5);  // rows handed out earlier stay readable
}

TEST_F(PricingTest, ManyDistinctNamesStillPriceCorrectly) {
  // More names than the memo keeps: the ones past its limit are searched afresh each time.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string model = "tool-" + std::to_string(i) + (i % 2 == 0 ? "-sonnet-4" : "-unknown");
      ASSERT_EQ(matchOf(model), i % 2 == 0 ? "sonnet-4" : "(none)") << model;
    }
  }
}

TEST_F(PricingTest, ConcurrentUseSeesOneTable) {
  usePrices(R"([{"match": "opus-4-5", "input": 4, "output": 20}])");
  std::vector<const ModelPrice*> seen(8, nullptr);
  std::vector<double> costs(8, 0);
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) {
          costs[t] +=
              Pricing::cost(i % 2 == 0 ? "claude-opus-4-5" : "claude-opus-4.5", 1'000'000, 0, 0, 0, 0);
          Pricing::price("model-" + std::to_string(t * 1000 + i));
        }
        seen[t] = Pricing::table().data();
      });
    }
  }
  for (size_t t = 0; t < seen.size(); ++t) {
    EXPECT_EQ(seen[t], Pricing::table().data());
    EXPECT_DOUBLE_EQ(costs[t], 800);
  }
}

}  // namespace
}  // namespace morvi
