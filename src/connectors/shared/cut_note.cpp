#include "connectors/shared/cut_note.h"

#include <utility>

#include "core/support/numbers.h"

namespace morvi::CutNote {

std::string firstOnly(int64_t count, std::string_view items) {
  return "Counts the first " + Numbers::grouped(count) + " " + std::string(items) + " only.";
}

const char* broke(ListingStop why) {
  return why == ListingStop::repeated   ? " repeated a page"
         : why == ListingStop::overfull ? " sent a page larger than asked"
                                        : " named no next page to read";
}

// What a listing cut in its period read and why it stopped, before the note says what that means.
std::string periodHead(ListingStop why, std::string_view service, int64_t read, std::string_view items) {
  const std::string count = Numbers::grouped(read);
  if (why == ListingStop::cap) return "More than " + count + " " + std::string(items) + " in this period";
  return "Counted " + count + " of this period's " + std::string(items) + " before " + std::string(service) +
         broke(why);
}

std::optional<std::string> period(ListingStop why, std::string_view service, int64_t read,
                                  std::string_view items, std::string_view figure) {
  if (why == ListingStop::whole) return std::nullopt;
  return periodHead(why, service, read, items) + "; the " + std::string(figure) + " is partial.";
}

std::optional<std::string> chart(ListingStop why, std::string_view service, int64_t read,
                                 std::string_view items, std::string_view figure) {
  if (why == ListingStop::whole) return std::nullopt;
  return periodHead(why, service, read, items) + "; the " + std::string(figure) +
         " is partial and the chart starts at the first day read whole.";
}

std::optional<std::string> noComparison(ListingStop why, std::string_view service, int64_t read,
                                        std::string_view items) {
  if (why == ListingStop::whole) return std::nullopt;
  const std::string count = Numbers::grouped(read) + " " + std::string(items);
  const std::string where = ", inside the period before, so there is no comparison.";
  // "Dodo Payments' list", "Stripe's list".
  const std::string owner = std::string(service) + (service.ends_with('s') ? "'" : "'s");
  if (why == ListingStop::cap) return owner + " list stopped at " + count + where;
  return std::string(service) + broke(why) + " after " + count + where;
}

std::optional<std::string> when(bool cut, std::string note) {
  return cut ? std::optional<std::string>(std::move(note)) : std::nullopt;
}

void listing(const FetchContext& ctx, bool cut, size_t shown, std::optional<double> total,
             std::string_view items) {
  if (!cut || !ctx.listingCut) return;
  const auto first = static_cast<int64_t>(shown);
  const std::optional<int64_t> all = total ? Numbers::wholeToInt64(*total) : std::nullopt;
  const std::string head = "Shows the first " + Numbers::grouped(first);
  if (all && *all > first) {
    ctx.listingCut(head + " of " + Numbers::grouped(*all) + " " + std::string(items) + ".");
  } else {
    ctx.listingCut((first == 1 ? "Shows one of the " : head + " ") + std::string(items) +
                   "; there are more.");
  }
}

std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& second) {
  if (!first || !second) return first ? first : second;
  return *first + " " + *second;
}

}  // namespace morvi::CutNote
