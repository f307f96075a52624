#pragma once

// The shapes of answer every email and newsletter connector gives: a flow (a count per day that adds
// up over a range), a rate (one flow as a percentage of another), a state the provider gives only as
// "now" (kept one point a day in the daily table), and the top mailings of a range. Windows are the
// query range's days in the computer's current time zone.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connectors/email/email_history.h"

namespace morvi::EmailKit {

// One sent mailing: a broadcast, a campaign, a post.
struct EmailMailing {
  std::string title;
  double ts = 0;                    // send time, seconds since 1970
  std::map<std::string, double> n;  // counts by metric id
};

// The sum of the window (and of the window before), or a series of its days that is "ok" even when
// every day is 0.
QueryResult flowAnswer(const Query& query, const DayMap& byDay, double now);

// 100 × the numerator's sum ÷ the denominator's sum over the window (and the window before); no
// rate where the denominator's sum is not positive. A series plots each day's rate, 0 on a day
// without a positive denominator.
QueryResult rateAnswer(const Query& query, const DayMap& num, const DayMap& den, double now);

// Today's value of a state, stored as the day's point of the project's daily history; the previous
// value is the provider's when given, else the latest point kept in the previous window.
QueryResult stateTotal(const Query& query, double value, std::optional<double> apiPrevious,
                       const ProjectRecord& project, const FetchContext& ctx);

// A figure of a per-day table: "open_rate" and "click_rate" as opens and clicks over delivered
// emails, any other metric as the flow of its own column.
QueryResult deliveryAnswer(const Query& query, const DayTable& table, double now);

// The mailings' counts summed by the local day of their send time.
DayTable mailingDays(const std::vector<EmailMailing>& mailings);

// The mailings sent in the window, by their count of the query's metric, largest first (equal
// counts keep their order), counts of 0 or less left out, at most 12.
QueryResult topMailings(const Query& query, const std::vector<EmailMailing>& mailings, double now);

}  // namespace morvi::EmailKit
