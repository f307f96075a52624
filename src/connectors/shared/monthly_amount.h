#pragma once

// Recurring prices as a monthly figure, for MRR.

#include <string_view>

namespace morvi {

// The monthly equivalent of an amount charged every `count` intervals: a "day" counts 30.4375
// times a month, a "week" 4.348125 times, a "year" a twelfth; "month" and any other name once.
// Names in any case; a count below 1 (or not a number) counts as 1.
double perMonth(double amount, std::string_view interval, double count);

}  // namespace morvi
