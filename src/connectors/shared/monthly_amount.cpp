#include "connectors/shared/monthly_amount.h"

#include "core/support/http_ascii.h"

namespace morvi {

double perMonth(double amount, std::string_view interval, double count) {
  const double n = count > 1 ? count : 1;
  const std::string name = HTTPAscii::lower(interval);
  if (name == "day") return amount * 30.4375 / n;
  if (name == "week") return amount * 4.348125 / n;
  if (name == "year") return amount / (n * 12);
  return amount / n;
}

}  // namespace morvi
