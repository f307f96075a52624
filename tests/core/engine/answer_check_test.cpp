#include "core/engine/answer_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/text.h"

namespace morvi {
namespace {

// The answer-figure cases by provider and metric sit with the connectors, whose catalogues they
// need; these are about the texts an answer carries.
ProviderInfo shop() {
  ProviderInfo info;
  info.id = "stripe";
  info.name = "Stripe";
  info.metrics = {MetricDef{.id = "gross_volume", .name = "Gross volume", .unit = MetricUnit::currency},
                  MetricDef{.id = "page_views", .name = "Page views"}};
  return info;
}

QueryResult answer(double value, MetricUnit unit = MetricUnit::count) {
  return QueryResult{.status = "ok", .value = value, .unit = unit, .asOf = 1'700'000'000};
}

TEST(AnswerTexts, LabelsNotesAndErrorsAreCutToTheirLength) {
  const std::string huge(200'000, 'x');
  QueryResult result = answer(10);
  result.rows = std::vector<Row>{{.label = "/" + huge, .value = 10, .extra = huge},
                                 {.label = "/pricing", .value = 4, .extra = "12 %"}};
  result.limits = std::vector<LimitWindow>{{.name = huge}};
  result.note = "Pages: " + huge;
  result.error = huge;
  const QueryResult checked = AnswerCheck::checked(result, shop(), "page_views");

  EXPECT_EQ(checked.rows->at(0).label, "/" + std::string(AnswerCheck::kLabelCharacters - 2, 'x') + "\u2026");
  EXPECT_EQ(checked.rows->at(0).extra, std::string(AnswerCheck::kLabelCharacters - 1, 'x') + "\u2026");
  EXPECT_EQ(checked.rows->at(1), result.rows->at(1));
  EXPECT_EQ(checked.limits->at(0).name, std::string(AnswerCheck::kLabelCharacters - 1, 'x') + "\u2026");
  EXPECT_EQ(checked.note, "Pages: " + std::string(AnswerCheck::kNoteCharacters - 8, 'x') + "\u2026");
  EXPECT_EQ(Text::characterCount(*checked.error), AnswerCheck::kNoteCharacters);
  EXPECT_EQ(checked.value, 10);
}

TEST(AnswerTexts, ACutNeverSplitsACharacter) {
  // Each flag is two code points and eight bytes, yet one character.
  std::string flags;
  for (size_t i = 0; i < AnswerCheck::kLabelCharacters + 5; ++i) flags += "\U0001F1EB\U0001F1F7";
  QueryResult result = answer(10);
  result.rows = std::vector<Row>{{.label = flags, .value = 10}};
  const std::string cut = AnswerCheck::checked(result, shop(), "page_views").rows->at(0).label;
  EXPECT_EQ(Text::characterCount(cut), AnswerCheck::kLabelCharacters);
  EXPECT_TRUE(cut.starts_with(flags.substr(0, cut.size() - 3)));
  EXPECT_TRUE(cut.ends_with("\U0001F1F7\u2026"));
}

TEST(AnswerTexts, ACurrencyIsThreeLetters) {
  QueryResult result = answer(120, MetricUnit::currency);
  result.currency = "eur";
  EXPECT_EQ(AnswerCheck::checked(result, shop(), "gross_volume").currency, "EUR");

  for (const std::string& code : std::vector<std::string>{std::string(200'000, 'u'), "US", "US1", "\u20AC", "usd "}) {
    result.currency = code;
    const QueryResult checked = AnswerCheck::checked(result, shop(), "gross_volume");
    EXPECT_EQ(checked.status, "error") << code.substr(0, 8);
    EXPECT_EQ(checked.error, "Stripe sent a currency for Gross volume that is not a currency code.");
    EXPECT_EQ(checked.currency, std::nullopt);
  }
}

TEST(AnswerTexts, ListedNamesAreCutToAProjectsName) {
  const std::string huge(200'000, 'n');
  const std::vector<RemoteProject> listed =
      AnswerCheck::checked({{.externalId = "acct_1", .name = huge, .detail = huge},
                            {.externalId = "acct_2", .name = "Shop", .detail = "acct_2 · live"}});
  EXPECT_EQ(listed[0].externalId, "acct_1");
  EXPECT_EQ(listed[0].name, std::string(AnswerCheck::kNameCharacters - 1, 'n') + "\u2026");
  EXPECT_EQ(listed[0].detail, std::string(AnswerCheck::kLabelCharacters - 1, 'n') + "\u2026");
  EXPECT_EQ(listed[1], (RemoteProject{.externalId = "acct_2", .name = "Shop", .detail = "acct_2 · live"}));
}

// The day of the newest data is a day key; any other text a reply put there is no day at all.
TEST(AnswerTexts, ADataDateIsADayKeyOrNothing) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2026-05-14", "2026-05-14"},
      {std::string(200'000, '7'), std::nullopt},
      {"2026-05-14" + std::string(200'000, 'x'), std::nullopt},
      {"2026-5-14", std::nullopt},
      {"20260514", std::nullopt},
      {"2026/05/14", std::nullopt},
  };
  for (const auto& [date, kept] : cases) {
    QueryResult result = answer(10);
    result.dataDate = date;
    EXPECT_EQ(AnswerCheck::checked(result, shop(), "page_views").dataDate, kept) << date.substr(0, 12);
  }
}

// A connector's thrown failure reaches every card of its queries and the source's status.
TEST(AnswerTexts, AFailuresMessageIsCutToANotesLength) {
  const MorviError huge(MorviError::Kind::rateLimited, "TikTok answered: " + std::string(200'000, 'x'), 30);
  const MorviError cut = AnswerCheck::checked(huge);
  EXPECT_EQ(cut.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(cut.retryAfter(), 30);
  EXPECT_EQ(cut.message(),
            "TikTok answered: " + std::string(AnswerCheck::kNoteCharacters - 18, 'x') + "\u2026");
  const MorviError small(MorviError::Kind::provider, "TikTok answered: no.");
  EXPECT_EQ(AnswerCheck::checked(small).message(), small.message());
}

}  // namespace
}  // namespace morvi
