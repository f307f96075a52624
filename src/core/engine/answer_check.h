#pragma once

// What a connector's answer may show. Every answer of every connector passes here on its way to
// the engine's results, so a reply that looks sound but carries an impossible figure or a text of
// hundreds of kilobytes is caught once, where the metric's meaning is known.

#include <string_view>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/model/provider_info.h"
#include "core/model/query_result.h"
#include "core/model/records.h"

namespace morvi::AnswerCheck {

// Labels and row notes fit a widget's line; notes and error texts a few lines; a project's name
// no more than the user may give it.
constexpr size_t kLabelCharacters = 120;
constexpr size_t kNoteCharacters = 400;
constexpr size_t kNameCharacters = 60;

// The answer to `metric` of `provider` as it may be shown: failed with a message naming the
// provider and the metric when a figure is outside what the metric's catalogue entry allows (see
// possibleRange: a share above 100 %, a count below 0 that nets nothing...) or its currency is not
// a three-letter code; otherwise with the currency in capitals, a data date that is no day key
// ("yyyy-MM-dd") left out, and each label, row note, note and error text cut to its length, a cut
// text ending in "…".
QueryResult checked(QueryResult result, const ProviderInfo& provider, std::string_view metric);

// A failure as it may be shown on the cards and the source's status: its message cut to a note's
// length; kind and retry-after unchanged. A connector's thrown message can hold a whole reply.
MorviError checked(const MorviError& error);

// A connector's listing of projects with each name and detail cut to its length.
std::vector<RemoteProject> checked(std::vector<RemoteProject> projects);

}  // namespace morvi::AnswerCheck
