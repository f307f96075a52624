#include "connectors/analytics/posthog/hogql_fake.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/support/days.h"

namespace morvi::posthog_test {
namespace {

bool nameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The end of the quoted text opening at `at` (one past its closing quote).
size_t pastQuote(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '\'') {
      return i + 1;
    }
  }
  return text.size();
}

// The arguments of the call whose "(" is at `open`: texts split at the commas outside inner
// parentheses and quotes. None when the parentheses hold nothing.
std::vector<std::string> argumentsAt(std::string_view text, size_t open) {
  std::vector<std::string> args;
  size_t depth = 0;
  size_t start = open + 1;
  for (size_t i = open + 1; i < text.size();) {
    const char c = text[i];
    if (c == '\'') {
      i = pastQuote(text, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth-- == 0) {
      if (std::string last = trimmed(text.substr(start, i - start)); !last.empty() || !args.empty())
        args.push_back(std::move(last));
      return args;
    }
    if (c == ',' && depth == 0) {
      args.push_back(trimmed(text.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  return args;
}

std::string unquoted(const std::string& literal) {
  if (literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'')
    return literal.substr(1, literal.size() - 2);
  return literal;
}

std::string plural(size_t count) {
  return count == 1 ? " argument" : " arguments";
}

}  // namespace

std::vector<HogQLCall> hogqlCalls(std::string_view statement) {
  std::vector<HogQLCall> calls;
  size_t nameStart = std::string_view::npos;
  for (size_t i = 0; i < statement.size();) {
    const char c = statement[i];
    if (c == '\'') {
      i = pastQuote(statement, i);
      nameStart = std::string_view::npos;
      continue;
    }
    if (nameCharacter(c)) {
      if (nameStart == std::string_view::npos) nameStart = i;
    } else {
      if (c == '(' && nameStart != std::string_view::npos) {
        calls.push_back({.name = std::string(statement.substr(nameStart, i - nameStart)),
                         .args = argumentsAt(statement, i)});
      }
      nameStart = std::string_view::npos;
    }
    ++i;
  }
  return calls;
}

std::optional<std::string> hogqlRefusal(std::string_view statement) {
  for (const HogQLCall& call : hogqlCalls(statement)) {
    const auto entry = std::ranges::find(kHogQLFunctions, call.name, &HogQLFunction::name);
    if (entry == std::end(kHogQLFunctions)) return "Unsupported function call '" + call.name + "(...)'";
    const size_t found = call.args.size();
    const std::string head = "Function '" + call.name + "' expects ";
    const std::string tail = ", found " + std::to_string(found);
    if (entry->least == entry->most && found != entry->least)
      return head + std::to_string(entry->least) + plural(entry->least) + tail;
    if (found < entry->least)
      return head + "at least " + std::to_string(entry->least) + plural(entry->least) + tail;
    if (found > entry->most)
      return head + "at most " + std::to_string(entry->most) + plural(entry->most) + tail;
  }
  return std::nullopt;
}

test::FakeReply refusedStatement(const std::string& detail) {
  return test::FakeReply::json(
      {{"type", "validation_error"}, {"code", "query_error"}, {"detail", detail}, {"attr", nullptr}}, 400);
}

void HogQLEndpoint::serve() {
  {
    std::lock_guard lock(mutex_);
    queued_.clear();
    standing_.reset();
  }
  test::FakeProvider::shared().replyBy(
      "POST", host_, path_, [this](const test::RecordedRequest& request) { return answer(request); });
}

void HogQLEndpoint::queue(test::FakeReply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

void HogQLEndpoint::always(test::FakeReply reply) {
  std::lock_guard lock(mutex_);
  standing_ = std::move(reply);
}

test::FakeReply HogQLEndpoint::answer(const test::RecordedRequest& request) {
  if (const auto refusal = hogqlRefusal(request.json()["query"]["query"].get<std::string>()))
    return refusedStatement(*refusal);
  std::lock_guard lock(mutex_);
  if (queued_.empty()) return standing_.value_or(test::FakeReply::text("The test queued no reply.", 500));
  test::FakeReply next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

HogQLProject::HogQLProject(const std::string& host, const std::string& path, std::string zone,
                           std::vector<double> events, double now)
    : zone_(std::move(zone)), events_(std::move(events)), now_(now) {
  test::FakeProvider::shared().replyBy(
      "POST", host, path, [this](const test::RecordedRequest& request) { return answer(request); });
}

test::FakeReply HogQLProject::answer(const test::RecordedRequest& request) const {
  const std::string statement = request.json()["query"]["query"].get<std::string>();
  if (const auto refusal = hogqlRefusal(statement)) return refusedStatement(*refusal);

  // A call's zone argument, or the project's when the call names none.
  const auto zoneOf = [&](const HogQLCall& call) {
    return *Days::zone(call.args.size() > 1 ? unquoted(call.args[1]) : zone_);
  };
  std::vector<double> bounds;
  TimeZone dayZone = *Days::zone(zone_);
  for (const HogQLCall& call : hogqlCalls(statement)) {
    if (call.name == "toDateTime") {
      const std::string text = unquoted(call.args[0]);
      bounds.push_back(*Days::date(text.substr(0, 10), zoneOf(call)));
    }
    if (call.name == "toDate" && call.args[0].starts_with("toTimeZone(")) {
      dayZone = zoneOf(hogqlCalls(call.args[0]).front());
    }
  }
  const auto count = [&](double from, double to) {
    return std::ranges::count_if(events_, [&](double event) { return event >= from && event < to; });
  };

  if (statement.find("INTERVAL 5 MINUTE") != std::string::npos) {
    return test::FakeReply::json({{"results", Json::array({Json::array({count(now_ - 300, now_ + 1)})})}});
  }
  if (statement.starts_with("SELECT if(") && bounds.size() == 3) {
    const auto current = count(bounds[0], bounds[2]);
    const auto previous = count(bounds[1], bounds[0]);
    return test::FakeReply::json(
        {{"results", Json::array({Json::array({"cur", current, current, current, current}),
                                  Json::array({"prev", previous, previous, previous, previous})})}});
  }
  if (statement.starts_with("SELECT toDate(") && bounds.size() == 2) {
    std::map<std::string, int> byDay;
    for (const double event : events_) {
      if (event >= bounds[0] && event < bounds[1]) ++byDay[Days::string(event, dayZone)];
    }
    Json rows = Json::array();
    for (const auto& [day, n] : byDay) rows.push_back(Json::array({day, n, n, n, n}));
    return test::FakeReply::json({{"results", rows}});
  }
  if (bounds.size() == 2)
    return test::FakeReply::json(
        {{"results", Json::array({Json::array({"/", count(bounds[0], bounds[1])})})}});
  return test::FakeReply::text("The project cannot run this statement.", 500);
}

}  // namespace morvi::posthog_test
