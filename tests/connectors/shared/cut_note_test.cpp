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

// A period's notes name what was read and why the reading stopped, never a count it did not read:
// the note of a partial figure, of a chart that starts later, and of a figure without comparison.
TEST(CutNoteTest, APeriodsNotesSayWhatWasReadAndWhyItStopped) {
  struct Case {
    ListingStop why;
    std::optional<std::string> period, chart, noComparison;
  };
  const Case cases[] = {
      {ListingStop::whole, std::nullopt, std::nullopt, std::nullopt},
      {ListingStop::cap, "More than 4,000 customers in this period; the count is partial.",
       "More than 4,000 customers in this period; the count is partial and the chart starts at the first day "
       "read whole.",
       "Paddle's list stopped at 4,000 customers, inside the period before, so there is no comparison."},
      {ListingStop::repeated,
       "Counted 4,000 of this period's customers before Paddle repeated a page; the count is partial.",
       "Counted 4,000 of this period's customers before Paddle repeated a page; the count is partial and the "
       "chart starts at the first day read whole.",
       "Paddle repeated a page after 4,000 customers, inside the period before, so there is no comparison."},
      {ListingStop::overfull,
       "Counted 4,000 of this period's customers before Paddle sent a page larger than asked; the count is "
       "partial.",
       std::nullopt,
       "Paddle sent a page larger than asked after 4,000 customers, inside the period before, so "
       "there is no comparison."},
      {ListingStop::lost,
       "Counted 4,000 of this period's customers before Paddle named no next page to read; the count is "
       "partial.",
       std::nullopt,
       "Paddle named no next page to read after 4,000 customers, inside the period before, so "
       "there is no comparison."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.why));
    EXPECT_EQ(CutNote::period(c.why, "Paddle", 4000, "customers", "count"), c.period);
    if (c.chart || c.why == ListingStop::whole)
      EXPECT_EQ(CutNote::chart(c.why, "Paddle", 4000, "customers", "count"), c.chart);
    EXPECT_EQ(CutNote::noComparison(c.why, "Paddle", 4000, "customers"), c.noComparison);
  }
  EXPECT_EQ(
      CutNote::noComparison(ListingStop::cap, "Dodo Payments", 3000, "payments"),
      "Dodo Payments' list stopped at 3,000 payments, inside the period before, so there is no comparison.");
  EXPECT_EQ(CutNote::period(ListingStop::repeated, "Stripe", 1, "transactions", "total"),
            "Counted 1 of this period's transactions before Stripe repeated a page; the total is partial.");
}

// A listing that stopped before it read any item has no count to give, not even a partial one: its
// notes say that none could be read, never "More than 0". A listing that read one keeps its count.
TEST(CutNoteTest, AListingThatReadNothingGivesNoCount) {
  struct Case {
    ListingStop why;
    int64_t read;
    std::string period, noComparison;
  };
  const Case cases[] = {
      {ListingStop::cap, 0, "Google Play's list stopped before any reviews could be read.",
       "Google Play's list stopped before any reviews could be read, so there is no comparison."},
      {ListingStop::repeated, 0, "Google Play repeated a page before any reviews could be read.",
       "Google Play repeated a page before any reviews could be read, so there is no comparison."},
      {ListingStop::lost, 0, "Google Play named no next page to read before any reviews could be read.",
       "Google Play named no next page to read before any reviews could be read, so there is no comparison."},
      {ListingStop::cap, 1, "More than 1 reviews in this period; the count is partial.",
       "Google Play's list stopped at 1 reviews, inside the period before, so there is no comparison."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.why)) + " after " + std::to_string(c.read));
    EXPECT_EQ(CutNote::period(c.why, "Google Play", c.read, "reviews", "count"), c.period);
    EXPECT_EQ(CutNote::noComparison(c.why, "Google Play", c.read, "reviews"), c.noComparison);
  }
  EXPECT_EQ(CutNote::chart(ListingStop::cap, "Google Play", 0, "reviews", "count"),
            "Google Play's list stopped before any reviews could be read.");
  EXPECT_EQ(CutNote::firstOnly(0, "reviews"), "No reviews could be read.");
  EXPECT_EQ(CutNote::firstOnly(500, "reviews"), "Counts the first 500 reviews only.");
}

}  // namespace
}  // namespace morvi
