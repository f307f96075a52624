#include "core/engine/answer_check.h"

#include <algorithm>
#include <string>

#include "core/model/currency_code.h"
#include "core/model/possible_figures.h"
#include "core/support/text.h"

namespace morvi::AnswerCheck {
namespace {

void cut(std::string& text, size_t characters) {
  // A text of no more bytes than characters allowed needs no count.
  if (text.size() <= characters || Text::characterCount(text) <= characters) return;
  text = Text::firstCharacters(text, characters - 1) + "\u2026";
}

void cut(std::optional<std::string>& text, size_t characters) {
  if (text) cut(*text, characters);
}

}  // namespace

QueryResult checked(QueryResult result, const ProviderInfo& provider, std::string_view metric) {
  const MetricDef* def = provider.metric(metric);
  const std::string figure = def ? def->name : std::string(metric);
  // A metric the catalogue does not describe is judged by the answer's unit, a percent as a share.
  const FigureRange range =
      def ? possibleRange(*def) : possibleRange({.unit = result.unit, .percent = PercentKind::share});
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
  cut(result.note, kNoteCharacters);
  cut(result.error, kNoteCharacters);
  return result;
}

std::vector<RemoteProject> checked(std::vector<RemoteProject> projects) {
  for (RemoteProject& project : projects) {
    cut(project.name, kNameCharacters);
    cut(project.detail, kLabelCharacters);
  }
  return projects;
}

}  // namespace morvi::AnswerCheck
