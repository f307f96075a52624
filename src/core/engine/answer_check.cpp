/*
 * Judges an answer first and trims it after. An impossible figure or a malformed currency replaces
 * the whole result with a failure, while an over-long text or a malformed data date costs only the
 * excess text or that date. The overloads for errors and project listings only trim.
 */
#include "core/engine/answer_check.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/model/currency_code.h"
#include "core/model/possible_figures.h"
#include "core/support/text.h"

namespace morvi::AnswerCheck {
namespace {

void cut(std::string& text, size_t characters) {
  // A text of no more bytes than characters allowed needs no count.
  if (text.size() > characters) text = Text::shortened(text, characters);
}

void cut(std::optional<std::string>& text, size_t characters) {
  if (text) cut(*text, characters);
}

// Compares shape alone, position by position: "2024-1-05" fails on its length and "2024/01/05" on
// its fifth character, while month and day ranges are not looked at.
bool isDayKey(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '-' ? text[i] != '-' : !digit) return false;
  }
  return true;
}

}  // namespace

QueryResult checked(QueryResult result, const ProviderInfo& provider, std::string_view metric) {
  const MetricDef* def = provider.metric(metric);
  const std::string figure = def ? def->name : std::string(metric);
  // A metric the catalogue does not describe is judged by the answer's unit, a percent as a share.
  const FigureRange range =
      def ? possibleRange(*def) : possibleRange({.unit = result.unit, .percent = PercentKind::share});
  // One figure out of range drops the whole answer; the failure carries over only the unit and the
  // asOf time.
  if (!hasPossibleFigures(result, range)) {
    return QueryResult::failed(provider.name + " sent a figure for " + figure + " that cannot be right.",
                               result.unit, result.asOf);
  }
  if (result.currency) {
    std::string& code = *result.currency;
    if (!isCurrencyCode(code)) {
      return QueryResult::failed(provider.name + " sent a currency for " + figure + " that is not a currency code.",
                                 result.unit, result.asOf);
    }
    // Relies on the check above having left letters only: anything from 'a' up is then lower case,
    // so "eur" becomes "EUR" and "EUR" stays.
    std::ranges::transform(code, code.begin(), [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  if (result.rows) {
    for (Row& row : *result.rows) {
      cut(row.label, kLabelCharacters);
      cut(row.extra, kLabelCharacters);
    }
  }
  if (result.limits) {
    for (LimitWindow& window : *result.limits) cut(window.name, kLabelCharacters);
  }
  // The date is extra information, so a malformed one is removed and the figures still stand.
  if (result.dataDate && !isDayKey(*result.dataDate)) result.dataDate.reset();
  cut(result.note, kNoteCharacters);
  cut(result.error, kNoteCharacters);
  return result;
}

MorviError checked(const MorviError& error) {
  std::string message = error.message();
  cut(message, kNoteCharacters);
  // The error passed in is const, so a new one is built around the shortened message.
  return {error.kind(), std::move(message), error.retryAfter()};
}

std::vector<RemoteProject> checked(std::vector<RemoteProject> projects) {
  for (RemoteProject& project : projects) {
    cut(project.name, kNameCharacters);
    cut(project.detail, kLabelCharacters);
  }
  return projects;
}

}  // namespace morvi::AnswerCheck
