/*
 * Builds usage reports from fixed inputs and checks how their fields are filled and filtered, how
 * a report becomes JSON and how it is posted. Most tests go through build(), which fixes the
 * install id and version so that a case varies just the part it is about. The sending tests use a
 * shared fake provider: a test scripts an answer for a host and path, sends, then reads back the
 * recorded requests. Input the report cannot use ends as an empty string, a dropped entry or a
 * clamped number, not as a failure.
 */
#include "core/services/usage_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/services/system_info.h"
#include "support/fake_provider.h"

namespace morvi {
namespace {

using Strings = std::vector<std::string>;

Usage::Report build(const Strings& providers, int64_t dashboards, const std::optional<Json>& current,
                    int64_t displays) {
  // An empty optional becomes a null pointer, which stands for "no dashboard". Callers pass
  // temporaries that are gone when the full expression ends, so the report must own its values and
  // keep no pointer into current.
  return Usage::report("inst-1", "1.4.2", providers, dashboards, current ? &*current : nullptr, displays);
}

TEST(UsageReport, KeepsCallerValuesAndDescribesThisBuild) {
  const Usage::Report report = build({}, 2, std::nullopt, 1);
  EXPECT_EQ(report.install, "inst-1");
  EXPECT_EQ(report.appVersion, "1.4.2");
  const auto kernel = SystemInfo::kernel();
  // Asserted, not expected, because the next line dereferences it. A kernel 6.8 with any patch
  // level must be reported as "6.8".
  ASSERT_TRUE(kernel);
  EXPECT_EQ(report.os, std::to_string(kernel->major) + "." + std::to_string(kernel->minor));
  EXPECT_EQ(report.arch, SystemInfo::arch);
#if defined(__x86_64__)
  EXPECT_EQ(report.arch, "x86_64");
#endif
}

TEST(UsageReport, SourcesAreKnownDistinctAndSorted) {
  // The repeated name is merged, the unknown one is dropped, and the rest is sorted: "stripe" was
  // given first but comes last.
  EXPECT_EQ(build({"stripe", "stripe", "ga4", "myspace"}, 0, std::nullopt, 0).sources,
            (Strings{"ga4", "stripe"}));
  // Names are matched with their case, so "Stripe" counts as unknown, as does an empty name.
  EXPECT_EQ(build({"Stripe", ""}, 0, std::nullopt, 0).sources, Strings{});
}

TEST(UsageReport, CountsAreClamped) {
  struct Case {
    int64_t dashboards, displays, wantDashboards, wantDisplays;
  };
  // The ranges are 0 to 999 dashboards and 0 to 16 displays. The cases lie below, above, exactly
  // on the upper limit and inside, so a limit that is off by one shows in the third.
  for (const Case& c :
       {Case{-3, -1, 0, 0}, Case{5000, 40, 999, 16}, Case{999, 16, 999, 16}, Case{7, 3, 7, 3}}) {
    SCOPED_TRACE(std::to_string(c.dashboards) + "/" + std::to_string(c.displays));
    const Usage::Report report = build({}, c.dashboards, std::nullopt, c.displays);
    EXPECT_EQ(report.dashboards, c.wantDashboards);
    EXPECT_EQ(report.displays, c.wantDisplays);
  }
}

TEST(UsageReport, DashboardWordsPassOnlyAsIds) {
  struct Case {
    const char* name;
    std::optional<Json> current;
    std::string theme, layout;
    Strings widgets;
  };
  // The "template" key ends up in the layout field. In the long widgets case "Stat" is no id and
  // drops its widget, while the bad style "BIG" drops just the style and leaves "stat". A null
  // style counts as none, so the two notes merge, and a style without a type is dropped. Seven
  // widgets give four sorted words. In the last case one entry that is no object empties the whole
  // list, even though the other entry is good.
  const Case cases[] = {
      {"no dashboard", std::nullopt, "", "", {}},
      {"not an object", Json::array({1, 2}), "", "", {}},
      {"plain",
       Json{{"theme", "midnight"}, {"template", "saas-2"}, {"widgets", Json::array()}},
       "midnight",
       "saas-2",
       {}},
      {"free text refused", Json{{"theme", "My Theme"}, {"template", 3}}, "", "", {}},
      {"widgets",
       Json{{"widgets",
             {{{"type", "Stat"}},
              {{"type", "stat"}, {"style", "BIG"}},
              {{"type", "stat"}, {"style", "big"}},
              {{"type", "note"}},
              {{"type", "note"}, {"style", nullptr}},
              {{"style", "big"}},
              {{"type", "chart"}, {"style", "line-2"}}}}},
       "",
       "",
       {"chart:line-2", "note", "stat", "stat:big"}},
      {"widgets not all objects", Json{{"widgets", {{{"type", "stat"}}, "note"}}}, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Usage::Report report = build({}, 0, c.current, 0);
    EXPECT_EQ(report.theme, c.theme);
    EXPECT_EQ(report.layout, c.layout);
    EXPECT_EQ(report.widgets, c.widgets);
  }
}

TEST(UsageReport, IdAcceptsOnlyShortLowerCaseWords) {
  // Forty characters is the longest id. One more refuses the whole value; it is not cut to fit.
  const std::string forty(40, 'a');
  struct Case {
    Json value;
    std::string want;
  };
  // Digits may come first but a dash may not, and the trailing newline checks that the match
  // covers the value to its very end.
  const Case cases[] = {
      {forty, forty}, {forty + "a", ""},
      {"a", "a"},     {"9-lives", "9-lives"},
      {"-dash", ""},  {"a_b", ""},
      {"Stat", ""},   {"stat\n", ""},
      {"", ""},       {"émoji", ""},
      {42, ""},       {true, ""},
      {nullptr, ""},  {Json::array({"a"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(Usage::id(&c.value), c.want);
  }
  EXPECT_EQ(Usage::id(nullptr), "");
}

TEST(UsageReport, EncodesEveryFieldUnderItsName) {
  const Usage::Report report =
      build({"ga4"}, 2, Json{{"theme", "dark"}, {"template", "t"}, {"widgets", {{{"type", "stat"}}}}}, 1);
  const Json json = report.toJson();
  // The whole object is compared, so an extra or missing key fails too. The system fields come
  // from the report itself because they depend on the machine.
  EXPECT_EQ(json, (Json{{"install", "inst-1"},
                        {"appVersion", "1.4.2"},
                        {"os", report.os},
                        {"arch", report.arch},
                        {"sources", {"ga4"}},
                        {"dashboards", 2},
                        {"displays", 1},
                        {"theme", "dark"},
                        {"layout", "t"},
                        {"widgets", {"stat"}}}));
}

class UsageSend : public testing::Test {
 protected:
  // The fake outlives a single test. Without the reset, requests of an earlier test would be
  // counted in the sizes checked below.
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }
  const Usage::Report report_ = build({"stripe"}, 1, std::nullopt, 1);
};

TEST_F(UsageSend, PostsTheReportAsJsonToTheMakersHost) {
  EXPECT_EQ(Usage::url(), "https://" MORVI_MAKER_HOST "/api/usage");
  // The answer has to be scripted before the send. 201 is the status that counts as success here.
  fake().reply("POST", MORVI_MAKER_HOST, "/api/usage", test::FakeReply::json(Json::object(), 201));
  EXPECT_TRUE(Usage::send(report_));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("user-agent"), "Morvilane/1.0 (Linux)");
  EXPECT_EQ(sent[0].json(), report_.toJson());
}

TEST_F(UsageSend, AnyOtherAnswerOrNoConnectionIsFalse) {
  fake().reply("POST", MORVI_MAKER_HOST, "/api/usage", test::FakeReply::json({{"error", "bad"}}, 400));
  EXPECT_FALSE(Usage::send(report_));
  fake().reply("POST", MORVI_MAKER_HOST, "/api/usage", test::FakeReply::text("oops", 500));
  EXPECT_FALSE(Usage::send(report_));
  // A lost connection is still recorded as a request, so it is part of the three counted below.
  fake().reply("POST", MORVI_MAKER_HOST, "/api/usage", test::FakeReply::connectionLost());
  EXPECT_FALSE(Usage::send(report_));
  // One attempt each: no retry here.
  EXPECT_EQ(fake().requests().size(), 3u);
}

}  // namespace
}  // namespace morvi
