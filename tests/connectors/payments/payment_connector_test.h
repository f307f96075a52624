#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/shared/internet_time.h"
#include "core/support/numbers.h"
#include "support/analytics_connector_test.h"
#include "support/browser.h"

namespace morvi::test {

// A time stamp of day T + offset at 10:00 Berlin time, when the payments of the tests are made.
inline std::string stamp(int offset) {
  return internetTimeText(berlinCalendar().at(offset, 10));
}

// When a business that sells the same every day made its sales, newest first as the services list
// them: `perDay` on each of the `days` days up to day T, the day's newest at 13:00 Berlin time
// (before the tests fetch) and the others a minute apart before it.
inline std::vector<double> steadySales(int perDay, int days) {
  std::vector<double> instants;
  for (int day = 0; day < days; ++day) {
    for (int sale = 0; sale < perDay; ++sale) instants.push_back(berlinCalendar().at(-day, 13) - 60.0 * sale);
  }
  return instants;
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

  // A page of a long list. Its type names the charset, as many services' replies do: the fake
  // provider's server compresses a bare "application/json" for a client that accepts it, which costs
  // seconds a page of this size in a debug build.
  static FakeReply listPage(const Json& body) {
    FakeReply reply = FakeReply::json(body);
    reply.headers["Content-Type"] = "application/json; charset=utf-8";
    return reply;
  }

  // The decoded parameters of a request, by name.
  static std::map<std::string, std::string> parameters(const RecordedRequest& request) {
    const auto items = browser::items(request.query);
    return {items.begin(), items.end()};
  }

  static std::vector<std::string> queriesSent() {
    std::vector<std::string> sent;
    for (const auto& request : fake().requests()) sent.push_back(request.path + "?" + request.query);
    return sent;
  }
};

}  // namespace morvi::test
