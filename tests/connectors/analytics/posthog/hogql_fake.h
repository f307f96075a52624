#pragma once

// PostHog's query endpoint as the PostHog tests play it: every statement's function calls are
// checked against HogQL's function table first, and a call the table does not allow gets PostHog's
// own refusal, so a statement PostHog would refuse never passes a test.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_provider.h"

namespace morvi::posthog_test {

// An entry of HogQL's function table: the name and how many arguments a call may pass.
struct HogQLFunction {
  std::string_view name;
  size_t least;
  size_t most;
};

// The table's entries for every function the connector writes, as PostHog's source has them
// (https://github.com/PostHog/posthog, posthog/hogql/functions/mapping.py:
// HOGQL_CLICKHOUSE_FUNCTIONS and HOGQL_AGGREGATIONS).
inline constexpr HogQLFunction kHogQLFunctions[] = {
    {"count", 0, 1},   {"countIf", 1, 2},    {"if", 3, 3},         {"toDate", 1, 1},
    {"to_date", 1, 1}, {"toDateTime", 1, 2}, {"toTimeZone", 1, 2}, {"now", 0, 1},
};

// A function call of a statement: its name and its argument texts, trimmed.
struct HogQLCall {
  std::string name;
  std::vector<std::string> args;
};

// Every call of a statement (a name directly followed by "("), in the order they open: an outer
// call before the calls in its arguments. Quoted text is never read as a call.
std::vector<HogQLCall> hogqlCalls(std::string_view statement);

// PostHog's reason for refusing the statement's first call that the table does not allow, worded
// as posthog/hogql/functions/mapping.py (validate_function_args) and posthog/hogql/printer.py word
// it; none when every call is allowed.
std::optional<std::string> hogqlRefusal(std::string_view statement);

// PostHog's reply to a refused statement: 400 with its error body (https://posthog.com/docs/api,
// "Errors": a validation error with the reason under "detail").
test::FakeReply refusedStatement(const std::string& detail);

// The query endpoint of one project at one host: a statement the table refuses gets
// refusedStatement; the others get the replies the test queued, in order, then its standing reply.
class HogQLEndpoint {
 public:
  HogQLEndpoint(std::string host, std::string path) : host_(std::move(host)), path_(std::move(path)) {}

  // Takes the route on the fake provider, with nothing queued: after each reset of the provider.
  void serve();
  void queue(test::FakeReply reply);
  // The reply once the queue is empty.
  void always(test::FakeReply reply);

 private:
  test::FakeReply answer(const test::RecordedRequest& request);

  std::string host_;
  std::string path_;
  std::mutex mutex_;
  std::deque<test::FakeReply> queued_;
  std::optional<test::FakeReply> standing_;
};

// A project whose events are the given instants, at `host` and `path`, counting in its own zone
// what a statement leaves without one: the endpoint refuses as HogQLEndpoint does, and answers the
// connector's statements (totals, a daily series, a top list, the live count) by running them over
// the events.
class HogQLProject {
 public:
  HogQLProject(const std::string& host, const std::string& path, std::string zone, std::vector<double> events,
               double now);

 private:
  test::FakeReply answer(const test::RecordedRequest& request) const;

  std::string zone_;
  std::vector<double> events_;
  double now_;
};

}  // namespace morvi::posthog_test
