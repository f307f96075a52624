/*
 * Checks the defaults of Settings, the JSON they are written to and the forgiving way they are
 * read back. Reading starts from the defaults and takes over each key that holds a usable value,
 * so a damaged entry costs that one setting and not the rest. Only a document that is not an
 * object throws. The headline is the exception in form: it is strict when read alone, yet inside
 * Settings a bad one is simply left unset. The tests compare whole Settings objects, so an
 * unwanted change in another field shows up as well.
 */
#include "core/model/settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvi {
namespace {

// The text must be well-formed JSON, because a syntax error would be thrown by the parser before
// fromJson runs.
Settings read(const char* text) {
  return Settings::fromJson(Json::parse(text));
}

// The JSON literals in the headline cases below spell out these same values, so change them
// together.
HeadlineSetting mrr() {
  return HeadlineSetting{Query{"prj_a", "mrr", QueryKind::total, "30d", std::nullopt}, "MRR"};
}

// Each field gets a value other than its default. A field that is not written or not read would
// come back as its default and break the round trip below, so a new setting belongs here too.
Settings everythingChanged() {
  Settings s;
  s.refreshMinutes = 15;
  s.batteryMultiplier = 4;
  s.refreshInLowPower = true;
  s.animate = false;
  s.privacy = "numbers";
  s.privacyLevel = "hidden";
  s.autoPrivacyDisplays = false;
  s.autoPrivacySharing = false;
  s.paused = true;
  s.showDockIcon = true;
  s.launchAtLogin = true;
  s.onboarded = true;
  s.displays = {{"display-0", "dsh_1"}, {"display-1", "off"}};
  s.defaultDashboard = "dsh_1";
  s.headline = mrr();
  s.currency = "EUR";
  s.weekStart = "monday";
  s.numberLocale = "de_DE";
  s.hotkeyReveal = "ctrl+alt+d";
  s.hotkeyPrivacy = "ctrl+alt+p";
  s.tokenAccess = true;
  s.googleClientId = "123.apps.googleusercontent.com";
  s.googleClientSecret = "typed";
  s.appearance = "system";
  s.shareUsage = false;
  return s;
}

TEST(Settings, Defaults) {
  const Settings s;
  EXPECT_EQ(s.refreshMinutes, 5);
  EXPECT_EQ(s.batteryMultiplier, 2);
  EXPECT_FALSE(s.refreshInLowPower);
  EXPECT_TRUE(s.animate);
  EXPECT_EQ(s.privacy, "off");
  EXPECT_EQ(s.privacyLevel, "sensitive");
  EXPECT_TRUE(s.autoPrivacyDisplays);
  EXPECT_TRUE(s.autoPrivacySharing);
  // One true flag among the five makes the whole expression true and fails the check.
  EXPECT_FALSE(s.paused || s.showDockIcon || s.launchAtLogin || s.onboarded || s.tokenAccess);
  EXPECT_TRUE(s.displays.empty());
  EXPECT_FALSE(s.headline);
  // The joined text is empty just when all six strings are.
  EXPECT_EQ(s.defaultDashboard + s.currency + s.weekStart + s.numberLocale + s.googleClientId +
                s.googleClientSecret,
            "");
  EXPECT_EQ(s.hotkeyReveal, "ctrl+alt+cmd+d");
  EXPECT_EQ(s.hotkeyPrivacy, "ctrl+alt+cmd+p");
  EXPECT_EQ(s.appearance, "light");
  EXPECT_TRUE(s.shareUsage);
  EXPECT_EQ(std::vector<std::string_view>(Settings::appearances.begin(), Settings::appearances.end()),
            (std::vector<std::string_view>{"light", "dark", "system"}));
}

TEST(Settings, WritesEveryKeyInFieldOrderHeadlineOnlyWhenPresent) {
  const auto defaults = Settings{}.toJson();
  // There are 25 settings, and the unset headline is left out, which gives 24.
  EXPECT_EQ(defaults.size(), 24u);
  EXPECT_FALSE(defaults.contains("headline"));
  EXPECT_EQ(Settings::fromJson(Json::parse(defaults.dump())), Settings{});

  const auto full = everythingChanged().toJson();
  std::vector<std::string> keys;
  // The items come in the order they were written, so this list pins the order as well as the
  // names.
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(
      keys,
      (std::vector<std::string>{
          "refreshMinutes", "batteryMultiplier",   "refreshInLowPower",  "animate",          "privacy",
          "privacyLevel",   "autoPrivacyDisplays", "autoPrivacySharing", "paused",           "showDockIcon",
          "launchAtLogin",  "onboarded",           "displays",           "defaultDashboard", "headline",
          "currency",       "weekStart",           "numberLocale",       "hotkeyReveal",     "hotkeyPrivacy",
          "tokenAccess",    "googleClientId",      "googleClientSecret", "appearance",       "shareUsage"}));
  // The query inside has no dimension, so that key is missing here too.
  EXPECT_EQ(full["headline"].dump(),
            R"({"query":{"projectId":"prj_a","metric":"mrr","kind":"total","range":"30d"},"label":"MRR"})");
  EXPECT_EQ(full["displays"].dump(), R"({"display-0":"dsh_1","display-1":"off"})");
  EXPECT_EQ(Settings::fromJson(Json::parse(full.dump())), everythingChanged());
}

TEST(Settings, EveryBadValueKeepsItsDefault) {
  EXPECT_EQ(read("{}"), Settings{});

  // Each key with a value of some other JSON type: nothing survives, nothing fails.
  const auto defaults = Settings{}.toJson();
  Json wrong = Json::object();
  for (const auto& [key, value] : defaults.items()) {
    // The type of the default picks the wrong one: a string gets 1, a boolean gets "true", a
    // number gets true, and the displays object gets an array.
    if (value.is_string())
      wrong[key] = 1;
    else if (value.is_boolean())
      wrong[key] = "true";
    else if (value.is_number())
      wrong[key] = true;
    else
      wrong[key] = Json::array();
  }
  // Added by hand, since the defaults that feed the loop contain no headline.
  wrong["headline"] = "MRR";
  EXPECT_EQ(Settings::fromJson(wrong), Settings{});

  // The keys come from the fully changed settings so that headline is among them. A null value
  // then acts like a missing key.
  const auto full = everythingChanged().toJson();
  Json nulls = Json::object();
  for (const auto& [key, value] : full.items()) nulls[key] = nullptr;
  EXPECT_EQ(Settings::fromJson(nulls), Settings{});
}

TEST(Settings, LenientReadingField) {
  struct Case {
    const char* json;
    // An empty function means the value in the JSON must be ignored.
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  // Whole numbers are taken without a range check, so 0, -3 and both ends of int64 are kept, and
  // 10.0 reads as 10. 10.5, 1e300 and 9223372036854775808, one past the largest int64, leave the
  // default 5. The appearance must match a listed name exactly, with no trimming or change of
  // case, while privacy accepts any text.
  const std::vector<Case> cases{
      {R"({"refreshMinutes": "10"})", [](Settings&) {}},
      {R"({"refreshMinutes": 0})", [](Settings& s) { s.refreshMinutes = 0; }},
      {R"({"refreshMinutes": 10.5})", [](Settings&) {}},
      {R"({"refreshMinutes": 10.0})", [](Settings& s) { s.refreshMinutes = 10; }},
      {R"({"refreshMinutes": 9223372036854775807})", [](Settings& s) { s.refreshMinutes = INT64_MAX; }},
      {R"({"refreshMinutes": -9223372036854775808})", [](Settings& s) { s.refreshMinutes = INT64_MIN; }},
      {R"({"refreshMinutes": 9223372036854775808})", [](Settings&) {}},
      {R"({"refreshMinutes": 1e300})", [](Settings&) {}},
      {R"({"batteryMultiplier": -3})", [](Settings& s) { s.batteryMultiplier = -3; }},
      {R"({"animate": 0})", [](Settings&) {}},
      {R"({"animate": false})", [](Settings& s) { s.animate = false; }},
      {R"({"privacy": "whatever"})", [](Settings& s) { s.privacy = "whatever"; }},
      {R"({"appearance": "Dark"})", [](Settings&) {}},
      {R"({"appearance": "dark "})", [](Settings&) {}},
      {R"({"appearance": 2})", [](Settings&) {}},
      {R"({"appearance": "system"})", [](Settings& s) { s.appearance = "system"; }},
      {R"({"appearance": "dark"})", [](Settings& s) { s.appearance = "dark"; }},
      {R"({"displays": {"A": "off", "B": 3}})", [](Settings&) {}},
      {R"({"displays": {"A": "off", "B": "dsh_2"}})",
       [](Settings& s) {
         // Displays are taken as a whole: here both entries are text and both are kept, while the
         // 3 for "B" in the case before also discards the good "A".
         s.displays = {{"A", "off"}, {"B", "dsh_2"}};
       }},
      {R"({"displays": ["A"]})", [](Settings&) {}},
      {R"({"headline": {"label": "MRR"}})", [](Settings&) {}},
      {R"({"headline": null})", [](Settings&) {}},
      {R"({"headline": {"query": {"projectId": "prj_a", "metric": "mrr", "kind": "weekly", "range": "30d"},
                        "label": "MRR"}})",
       [](Settings&) {}},
      {R"({"headline": {"query": {"projectId": "prj_a", "metric": "mrr", "kind": "total", "range": "30d"},
                        "label": "MRR", "colour": "red"}})",
       [](Settings& s) { s.headline = mrr(); }},
      {R"({"hotkeyReveal": "", "unknownKey": {"deep": [1, 2]}})", [](Settings& s) { s.hotkeyReveal = ""; }},
      // One bad key does not disturb the good ones around it.
      {R"({"paused": true, "currency": 5, "weekStart": "sunday"})",
       [](Settings& s) {
         s.paused = true;
         s.weekStart = "sunday";
       }},
  };
  for (const auto& test : cases) {
    // Starts from the defaults each time, so a case states just what its JSON changes.
    Settings expected;
    test.expect(expected);
    EXPECT_EQ(read(test.json), expected) << test.json;
  }
}

TEST(Settings, OnlyANonObjectDocumentFails) {
  // A null document fails, although null as the value of a key merely keeps the default.
  for (const char* bad : {"[]", R"([{"refreshMinutes": 5}])", "null", "5", R"("settings")", "true"}) {
    EXPECT_THROW(read(bad), DecodeError) << bad;
  }
}

TEST(Settings, ChromeIsDark) {
  for (const auto& [appearance, systemDark, dark] :
       std::initializer_list<std::tuple<const char*, bool, bool>>{{"light", false, false},
                                                                  {"light", true, false},
                                                                  {"dark", false, true},
                                                                  {"dark", true, true},
                                                                  {"system", false, false},
                                                                  {"system", true, true},
                                                                  {"System", true, false}}) {
    Settings s;
    // Set directly, so "System" gets past the check that fromJson makes. It counts as light even
    // when the system is dark, because just the exact names "dark" and "system" can give a dark
    // result.
    s.appearance = appearance;
    EXPECT_EQ(s.chromeIsDark(systemDark), dark) << appearance << " " << systemDark;
  }
}

TEST(HeadlineSetting, StrictJson) {
  EXPECT_EQ(HeadlineSetting::fromJson(Json::parse(mrr().toJson().dump())), mrr());
  // Both keys are required here, and a query written as its key text is not accepted in place of
  // the object. The first case, a label without a query, is the same one that Settings reads as no
  // headline.
  for (const char* bad :
       {R"({"label": "MRR"})",
        R"({"query": {"projectId": "prj_a", "metric": "mrr", "kind": "total", "range": "30d"}})",
        R"({"query": {"projectId": "prj_a", "metric": "mrr", "kind": "total", "range": "30d"},
                              "label": 1})",
        R"({"query": "prj_a|mrr|total|30d|", "label": "MRR"})"}) {
    EXPECT_THROW(HeadlineSetting::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace morvi
