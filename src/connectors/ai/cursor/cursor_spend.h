#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/json_codec.h"

namespace morvi::cursor {

// Spend covers the current billing cycle, whatever range a widget asks for.
inline constexpr std::string_view kSpendNote = "Current billing cycle, whatever the range.";
// The service never lists more than this many spend pages in one fetch.
inline constexpr int kMaxMemberPages = 10;

// Whether the spend pages answer this query: a spend total, or the cycle spend listed by member.
bool spendAnswers(const Query& query);

struct MemberSpend {
  std::vector<Json> members;  // every member spend object read, in page order
  bool cut = false;           // the page cap ended the reading while more pages were announced
};

// The team's member spend objects, pages 1 up to the smaller of the last page's "totalPages" and
// 10, read one after the other.
MemberSpend members(std::string_view key, const std::stop_token& stop);

// The answers of the spend queries (those `answers` accepts) from the members read; a cut reading
// says so in each answer's note.
void answerSpend(const std::vector<Query>& queries, const MemberSpend& spend, double now,
                 std::map<std::string, QueryResult>& into);

}  // namespace morvi::cursor
