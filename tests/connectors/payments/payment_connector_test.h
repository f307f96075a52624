#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/shared/internet_time.h"
#include "core/support/numbers.h"
#include "support/analytics_connector_test.h"

namespace morvi::test {

// A time stamp of day T + offset at 10:00 Berlin time, when the payments of the tests are made.
inline std::string stamp(int offset) {
  return internetTimeText(berlinCalendar().at(offset, 10));
}

// A payment source fetched on the afternoon of day T in Berlin (its days are local days), against
// the fake provider and a real in-memory cache.
class PaymentConnectorTest : public AnalyticsConnectorTest {
 protected:
  using AnalyticsConnectorTest::AnalyticsConnectorTest;

  static std::string wholeSeconds(double instant) {
    return std::to_string(Numbers::toInt64(instant).value());
  }

  // The value, currency and note of an answer, for compact comparisons.
  static std::string summary(const QueryResult& result) {
    std::string text = result.status;
    if (result.value) text += " " + Numbers::formatDouble(*result.value);
    if (result.previous) text += " prev " + Numbers::formatDouble(*result.previous);
    if (result.currency) text += " " + *result.currency;
    if (result.error) text += " error: " + *result.error;
    if (result.note) text += " note: " + *result.note;
    return text;
  }

  static std::vector<double> points(const QueryResult& result) {
    std::vector<double> values;
    for (const Point& point : result.series.value_or(std::vector<Point>{})) values.push_back(point.v);
    return values;
  }

  static std::vector<std::string> queriesSent() {
    std::vector<std::string> sent;
    for (const auto& request : fake().requests()) sent.push_back(request.path + "?" + request.query);
    return sent;
  }
};

}  // namespace morvi::test
