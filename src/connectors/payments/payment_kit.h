#pragma once

// What the payment connectors (Stripe, Dodo Payments, Polar) share beyond the money helpers of
// connectors/shared: the metric table, the reach of one fetch, and daily answers.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/currency_choice.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/query_days.h"
#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"

namespace morvi::PaymentKit {

// The note after connecting: "Can read: orders, customers." and, when some list was refused,
// " Cannot read: subscriptions, so those widgets will show an error.".
std::string accessNote(const std::vector<std::string>& readable, const std::vector<std::string>& unreadable);

// Whether some query of the batch asks for one of the metrics.
bool wants(const std::vector<Query>& queries, std::initializer_list<std::string_view> metrics);

// How a payment fetch finds the first instant to list from: the earliest previous-window start
// of the batch, so one read of a list serves every query; `now` when there is no query.
inline constexpr EarliestRule kPaymentDays{.empty = EmptyBatch::now};

// The answer over a day map of one listing with the fetch's clock in the computer's zone, confined
// to the days the listing read whole; its note is the listing's, if any, for the caller's own notes
// to follow. A series of zeros is still a fact about the period, so it is "ok", not "empty".
QueryResult daily(const Query& query, const DayMap& byDay, MetricUnit unit, double now,
                  const std::optional<std::string>& currency, const ListingReach& reach);

// Answers the batch's "mrr" and "active_subscriptions" queries from the current MRR by currency
// ({"now": amount} each, shown in the main currency) and the number of active subscriptions,
// keeping each as today's point. `cut` is the note of both when the listing stopped at its cap.
void answerSubscriptions(const std::vector<Query>& queries, const AmountMap& mrrNow, double active,
                         const std::optional<std::string>& cut, const ProjectRecord& project,
                         const FetchContext& ctx, std::map<std::string, QueryResult>& results);

}  // namespace morvi::PaymentKit
