#include "connectors/shared/cut_note.h"

#include <utility>

#include "core/support/numbers.h"

namespace morvi::CutNote {

std::string firstOnly(int64_t count, std::string_view items) {
  if (count == 0) return "No " + std::string(items) + " could be read.";
  return "Counts the first " + Numbers::grouped(count) + " " + std::string(items) + " only.";
}

const char* broke(ListingStop why) {
  return why == ListingStop::repeated   ? " repeated a page"
         : why == ListingStop::overfull ? " sent a page larger than asked"
                                        : " named no next page to read";
}

// "Dodo Payments' list", "Stripe's list".
std::string listOf(std::string_view service) {
  return std::string(service) + (service.ends_with('s') ? "'" : "'s") + " list";
}

// Where a listing that read none of its items stopped: "Google Play's list stopped before any
// reviews could be read", "Stripe repeated a page before any transactions could be read". Such a
// listing has no count to give, not even a partial one.
std::string nothingRead(ListingStop why, std::string_view service, std::string_view items) {
  const std::string before = " before any " + std::string(items) + " could be read";
  if (why == ListingStop::cap) return listOf(service) + " stopped" + before;
  return std::string(service) + broke(why) + before;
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
  if (read == 0) return nothingRead(why, service, items) + ".";
  return periodHead(why, service, read, items) + "; the " + std::string(figure) + " is partial.";
}

std::optional<std::string> chart(ListingStop why, std::string_view service, int64_t read,
                                 std::string_view items, std::string_view figure) {
  if (why == ListingStop::whole) return std::nullopt;
  if (read == 0) return nothingRead(why, service, items) + ".";
  return periodHead(why, service, read, items) + "; the " + std::string(figure) +
         " is partial and the chart starts at the first day read whole.";
}

std::optional<std::string> noComparison(ListingStop why, std::string_view service, int64_t read,
                                        std::string_view items) {
  if (why == ListingStop::whole) return std::nullopt;
  if (read == 0) return nothingRead(why, service, items) + ", so there is no comparison.";
  const std::string count = Numbers::grouped(read) + " " + std::string(items);
  const std::string where = ", inside the period before, so there is no comparison.";
  if (why == ListingStop::cap) return listOf(service) + " stopped at " + count + where;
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
