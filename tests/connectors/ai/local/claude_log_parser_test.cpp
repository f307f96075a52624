/*
 * Feeds single log lines to a ClaudeLines parser and checks the usage events it appends: ids,
 * times, token counts, projects and costs. One group of cases edits a well-formed line as JSON,
 * another damages its bytes, and the last sends several lines through one parser. A refused line
 * adds no event and raises no error, so the checks for it look for an empty list. Costs are worked
 * out by hand from the test prices, in dollars per million tokens.
 */
#include "connectors/ai/local/claude_log_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_fixture.h"

namespace morvi::local_test {

using Event = Cache::UsageEvent;

class ClaudeLinesTest : public testing::Test {
 protected:
  // 100 in, 20 out, 1000 cache reads of "test-model-4" in /home/ann/app.
  static Json base() { return Json::parse(claudeLine({"msg_1", kNow, 100, 20, 1000, 0})); }

  // Every call gets a new parser and an empty list, so no case can lean on what an earlier line
  // left behind.
  std::vector<Event> parse(const std::string& line) {
    std::vector<Event> events;
    ClaudeLines parser;
    parser.line(line, events);
    return events;
  }

  // No test names this member; it is held so that it lives as long as each test, whose expected
  // costs need fixed prices.
  TestPrices prices_;
};

// 100 × 2 + 20 × 10 + 1000 × 0.5 dollars per million: the base line's cost.
constexpr double kBaseCost = 900 / 1e6;

// Each case changes one aspect of the base line and gives the event it must still yield, or none
// where the line must be passed over.
TEST_F(ClaudeLinesTest, EditedLines) {
  // The counts stand in the order input, output, cache reads, cache writes. The project is the
  // last part of the working folder, so /home/ann/app gives "app".
  const Event plain{"msg_1", kNow, "test-model-4", "app", 100, 20, 1000, 0, kBaseCost};
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::optional<Event> expected;
  };
  // Takes the event by value, so a case can change its own copy while `plain` stays as it is for
  // the cases after it.
  const auto with = [](Event event, auto change) {
    change(event);
    return std::optional<Event>(event);
  };
  const std::vector<Case> cases{
      {"plain", [](Json&) {}, plain},
      {"synthetic model", [](Json& j) { j["message"]["model"] = "<synthetic>"; }, std::nullopt},
      {"all counts 0",
       [](Json& j) {
         // The base line has no cache writes, so clearing these three leaves nothing used and no
         // event is due.
         auto& usage = j["message"]["usage"];
         usage["input_tokens"] = 0;
         usage["output_tokens"] = 0;
         usage["cache_read_input_tokens"] = 0;
       },
       std::nullopt},
      {"uuid without message id", [](Json& j) { j["message"].erase("id"); },
       with(plain, [](Event& e) { e.id = "uuid-msg_1"; })},
      {"request id without message id or uuid",
       [](Json& j) {
         // The id comes from the message id, then the uuid, then the request id. The uuid has to
         // go as well here, or it would be taken first.
         j["message"].erase("id");
         j.erase("uuid");
       },
       with(plain, [](Event& e) { e.id = "req_msg_1"; })},
      {"no id at all",
       [](Json& j) {
         // A number in place of the text counts as no message id; with both fallbacks gone, the
         // line has nothing to be known by and is dropped.
         j["message"]["id"] = 7;
         j.erase("uuid");
         j.erase("requestId");
       },
       std::nullopt},
      {"no timestamp", [](Json& j) { j.erase("timestamp"); }, std::nullopt},
      {"unreadable timestamp", [](Json& j) { j["timestamp"] = "yesterday"; }, std::nullopt},
      {"timestamp without fraction", [](Json& j) { j["timestamp"] = "2025-06-15T12:00:07Z"; },
       with(plain, [](Event& e) { e.ts = kNow + 7; })},
      {"1-hour cache writes only",
       [](Json& j) {
         auto& usage = j["message"]["usage"];
         usage["cache_creation_input_tokens"] = 1000;
         // Replacing the whole object leaves no 5-minute count, so the parser has to take it as
         // the rest: 1000 - 400 = 600.
         usage["cache_creation"] = {{"ephemeral_1h_input_tokens", 400}};
       },
       // 600 at the 5-minute rate 2.5 and 400 at the 1-hour rate 4.
       with(plain,
            [](Event& e) {
              e.cacheWrite = 1000;
              e.cost = (900 + 600 * 2.5 + 400 * 4) / 1e6;
            })},
      {"both lifetimes given",
       [](Json& j) {
         auto& usage = j["message"]["usage"];
         usage["cache_creation_input_tokens"] = 1000;
         // The two lifetimes add up to 700 of the 1000 writes. The cost follows the split as
         // given, (900 + 750 + 1600) / 1e6, while the event still reports all 1000.
         usage["cache_creation"] = {{"ephemeral_5m_input_tokens", 300}, {"ephemeral_1h_input_tokens", 400}};
       },
       with(plain,
            [](Event& e) {
              e.cacheWrite = 1000;
              e.cost = (900 + 300 * 2.5 + 400 * 4) / 1e6;
            })},
      {"no lifetime split",
       [](Json& j) {
         auto& usage = j["message"]["usage"];
         usage["cache_creation_input_tokens"] = 1000;
         // With no split to go by, every cache write is charged at the 5-minute rate.
         usage.erase("cache_creation");
       },
       with(plain,
            [](Event& e) {
              e.cacheWrite = 1000;
              e.cost = (900 + 1000 * 2.5) / 1e6;
            })},
      {"model without a price", [](Json& j) { j["message"]["model"] = "llama-3"; },
       with(plain,
            [](Event& e) {
              // A model without a price keeps its event and token counts; only the cost is 0.
              e.model = "llama-3";
              e.cost = 0;
            })},
      {"no model", [](Json& j) { j["message"].erase("model"); },
       with(plain,
            [](Event& e) {
              e.model = "unknown";
              e.cost = 0;
            })},
      {"counts as text", [](Json& j) { j["message"]["usage"]["input_tokens"] = "100"; }, plain},
      {"no working folder", [](Json& j) { j.erase("cwd"); },
       with(plain, [](Event& e) { e.project = "unknown"; })},
      {"empty working folder", [](Json& j) { j["cwd"] = ""; },
       with(plain, [](Event& e) { e.project = "unknown"; })},
      {"user line", [](Json& j) { j["type"] = "user"; }, std::nullopt},
      {"usage not an object", [](Json& j) { j["message"]["usage"] = "none"; }, std::nullopt},
      {"message not an object", [](Json& j) { j["message"] = "hi assistant, usage"; }, std::nullopt},
      // Counts no model call can make are damage, not usage: the line is passed over.
      {"negative count", [](Json& j) { j["message"]["usage"]["output_tokens"] = -20; }, std::nullopt},
      {"2^63 tokens", [](Json& j) { j["message"]["usage"]["input_tokens"] = 9223372036854775808.0; },
       std::nullopt},
      {"cache writes beyond a billion",
       [](Json& j) { j["message"]["usage"]["cache_creation_input_tokens"] = 1000000001; }, std::nullopt},
      {"negative 1-hour cache writes",
       [](Json& j) { j["message"]["usage"]["cache_creation"]["ephemeral_1h_input_tokens"] = -5; },
       std::nullopt},
      {"a billion tokens is still a count",
       [](Json& j) { j["message"]["usage"]["input_tokens"] = 1000000000; },
       with(plain,
            [](Event& e) {
              // The limit of a billion is inclusive: this count passes, while 1000000001 in the
              // case of cache writes above is refused.
              e.input = 1e9;
              e.cost = (1e9 * 2 + 20 * 10 + 1000 * 0.5) / 1e6;
            })},
      {"year before 1970", [](Json& j) { j["timestamp"] = "1969-12-31T23:59:59Z"; }, std::nullopt},
      {"year 0", [](Json& j) { j["timestamp"] = "0000-06-15T12:00:00Z"; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits work in place, so each case starts from a newly parsed base line.
    Json line = base();
    c.edit(line);
    // Without an indent argument, dump writes the object on one line and adds no line feed.
    const auto events = parse(line.dump());
    if (!c.expected) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    // A failed assertion leaves the test here, before events[0] could reach into an empty list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, c.expected->id);
    EXPECT_DOUBLE_EQ(events[0].ts, c.expected->ts);
    EXPECT_EQ(events[0].model, c.expected->model);
    EXPECT_EQ(events[0].project, c.expected->project);
    EXPECT_EQ(events[0].input, c.expected->input);
    EXPECT_EQ(events[0].output, c.expected->output);
    EXPECT_EQ(events[0].cacheRead, c.expected->cacheRead);
    EXPECT_EQ(events[0].cacheWrite, c.expected->cacheWrite);
    EXPECT_NEAR(events[0].cost, c.expected->cost, 1e-12);
  }
}

// Covers damage that edits of a parsed object can't produce, since dumping one gives well-formed
// JSON again.
TEST_F(ClaudeLinesTest, RawLines) {
  std::string line = claudeLine({"msg_1", kNow, 100, 20, 1000, 0});
  // The last byte is now the closing brace, which the cases "cut short" and "broken escape" rely
  // on when they drop one byte.
  line.pop_back();  // the line feed
  struct Case {
    std::string name;
    std::string bytes;
    // Whether the bytes must yield exactly one event; otherwise they must yield none.
    bool event;
  };
  for (const Case& c : {
           Case{"as written", line, true},
           Case{"carriage return kept", line + "\r", true},
           Case{"cut short", line.substr(0, line.size() - 1), false},
           Case{"trailing bytes", line + " x", false},
           Case{"two objects", line + line, false},
           Case{"broken escape", line.substr(0, line.size() - 1) + ",\"cwd\":\"\\q\"}", false},
           // The quick byte test: JSON that only spells the key with an escape is not read.
           Case{"escaped usage key", std::string(line).replace(line.find("\"usage\""), 7, "\"us\\u0061ge\""),
                false},
           Case{"not JSON", "\"usage\" \"assistant\"", false},
           // A stray byte in some text (here a Latin-1 folder name) leaves the counts readable.
           Case{"bytes that are not UTF-8",
                std::string(line).replace(line.find("/home/ann/app"), 13, "/home/ann/caf\xe9"), true},
           Case{"a cut-off UTF-8 sequence", std::string(line).replace(line.find("Done."), 5, "Done\xe2\x82"),
                true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.bytes).size(), c.event ? 1u : 0u);
  }
}

TEST_F(ClaudeLinesTest, LinesStandAloneAndAppend) {
  ClaudeLines parser;
  // An event already in the list must survive, which shows that the parser appends and doesn't
  // clear what it is given.
  std::vector<Event> events{{"earlier", 1, "m", "p", 1, 1, 0, 0, 0}};
  parser.line(claudeLine({"msg_1", kNow, 10, 1}), events);
  // A line that can't be read must neither add an event nor keep the next line from being read.
  parser.line("not json", events);
  parser.line(claudeLine({"msg_2", kNow + 1, 20, 2, 0, 0, "test-lite", "/w/other"}), events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].id, "msg_1");
  EXPECT_EQ(events[2].id, "msg_2");
  EXPECT_EQ(events[2].project, "other");
  // The second line names its own model and folder, so its cost uses that model's prices: 20 + 8 =
  // 28 millionths of a dollar.
  EXPECT_NEAR(events[2].cost, (20 * 1 + 2 * 4) / 1e6, 1e-12);
  // Each line carries all it needs, so there is nothing to hand on to a later read.
  EXPECT_EQ(parser.state(), "");
}

}  // namespace morvi::local_test
