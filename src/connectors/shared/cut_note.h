#pragma once

// The notes of figures read to a size: a listing that stops at its cap while the service has more
// never gives its figure as the whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connectors/shared/pager.h"
#include "core/engine/connector.h"

namespace morvi::CutNote {

// A figure of the present counted from the first `count` `items` only: "Counts the first 4,000
// active subscriptions only.", or where none could be read "No active subscriptions could be read."
std::string firstOnly(int64_t count, std::string_view items);

// The note of a figure of a period whose listing of `items` stopped short of its end after `read`
// of them, `figure` naming what is partial, and saying why: at the cap "More than 4,000 customers
// in this period; the count is partial.", where `service` broke its paging "Counted 50 of this
// period's customers before Paddle repeated a page; the count is partial." A listing that read
// none of them gives no count, partial or not: "Paddle's list stopped before any customers could be
// read." None when the listing is whole.
std::optional<std::string> period(ListingStop why, std::string_view service, int64_t read,
                                  std::string_view items, std::string_view figure);

// The note of a chart of a period whose listing stopped short of its end, whose days not read whole
// are left out while its `figure` keeps all that was read: "More than 4,000 transactions in this
// period; the total is partial and the chart starts at the first day read whole.", or as `period`
// says for a listing that read none of them. None when the listing is whole.
std::optional<std::string> chart(ListingStop why, std::string_view service, int64_t read,
                                 std::string_view items, std::string_view figure);

// The note of a figure read whole whose listing stopped inside the period before: "Stripe's list
// stopped at 4,000 transactions, inside the period before, so there is no comparison.", or where
// the service broke its paging "Stripe repeated a page after 50 transactions, inside the period
// before, so there is no comparison.", and where it read none of them "Stripe's list stopped before
// any transactions could be read, so there is no comparison." None when the listing is whole.
std::optional<std::string> noComparison(ListingStop why, std::string_view service, int64_t read,
                                        std::string_view items);

// `note` when `cut`, else none.
std::optional<std::string> when(bool cut, std::string note);

// Tells whoever shows a project listing that it shows only `shown` `items` (the service's own, not
// entries the connector adds) because it stopped while the service has more: "Shows the first 500
// of 1,234 zones.", or where the service gives no `total` above `shown`, "Shows the first 500 zones;
// there are more." ("Shows one of the zones; there are more." for one). Nothing when the listing
// is whole or no one shows its note.
void listing(const FetchContext& ctx, bool cut, size_t shown, std::optional<double> total,
             std::string_view items);

// Both notes, the first one first; none when neither is given.
std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& second);

}  // namespace morvi::CutNote
