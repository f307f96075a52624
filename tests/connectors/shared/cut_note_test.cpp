#include "connectors/shared/cut_note.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvi {
namespace {

// What a listing cut short tells the engine, by what it showed and what the service counted.
TEST(CutNoteTest, AListingCutShortSaysHowMuchItShows) {
  struct Case {
    bool cut;
    size_t shown;
    std::optional<double> total;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {true, 500, 1234, {"Shows the first 500 of 1,234 zones."}},
      {true, 500, std::nullopt, {"Shows the first 500 zones; there are more."}},
      {true, 500, 500, {"Shows the first 500 zones; there are more."}},
      {true, 1, std::nullopt, {"Shows one of the zones; there are more."}},
      {true, 1, 3, {"Shows the first 1 of 3 zones."}},
      {false, 500, 1234, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shown) + (c.cut ? " cut" : " whole"));
    std::vector<std::string> notes;
    FetchContext ctx;
    ctx.listingCut = [&notes](const std::string& note) { notes.push_back(note); };
    CutNote::listing(ctx, c.cut, c.shown, c.total, "zones");
    EXPECT_EQ(notes, c.notes);
  }
}

// A period's note names what was read and why the reading stopped, never a count it did not read.
TEST(CutNoteTest, APeriodsNoteSaysWhatWasReadAndWhyItStopped) {
  const std::pair<ListingStop, std::optional<std::string>> cases[] = {
      {ListingStop::whole, std::nullopt},
      {ListingStop::cap, "More than 4,000 customers in this period; the count is partial."},
      {ListingStop::repeated,
       "Counted 4,000 of this period's customers before Paddle repeated a page; the count is partial."},
      {ListingStop::overfull,
       "Counted 4,000 of this period's customers before Paddle sent a page larger than asked; the count is "
       "partial."},
      {ListingStop::lost,
       "Counted 4,000 of this period's customers before Paddle named no next page to read; the count is "
       "partial."},
  };
  for (const auto& [why, note] : cases) {
    EXPECT_EQ(CutNote::period(why, "Paddle", 4000, "customers", "count"), note);
  }
  EXPECT_EQ(CutNote::period(ListingStop::repeated, "Stripe", 1, "transactions", "total"),
            "Counted 1 of this period's transactions before Stripe repeated a page; the total is partial.");
}

}  // namespace
}  // namespace morvi
