/*
 * Checks the JSON form of the stored source and project records and of a remote project. Each
 * helper builds one complete record, which the tests write, compare as exact text and read back.
 * The failure tests start from that good JSON and spoil a single key per round, so a DecodeError
 * can be traced to that key. Reading is strict throughout: a bad or missing required value fails
 * the whole record.
 */
#include "core/model/records.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvi {
namespace {

SourceRecord source() {
  return SourceRecord{"src_abc123def4", Provider::stripe, "Acme Inc",        "src.src_abc123def4",
                      1760000000.5,     std::nullopt,     {{"mode", "live"}}};
}

ProjectRecord project() {
  return ProjectRecord{"prj_0123456789",        "src_abc123def4", "acct_1", "Acme", "#FF7A45", true,
                       {{"domain", "acme.com"}}};
}

TEST(SourceRecord, WrittenWithoutOwnIntervalHasSixKeys) {
  const auto json = source().toJson();
  // The unset refreshMinutes leaves no key at all, not a null. Comparing the dumped text also
  // fixes the order of the keys.
  EXPECT_EQ(json.dump(),
            R"({"id":"src_abc123def4","provider":"stripe","account":"Acme Inc",)"
            R"("secretRef":"src.src_abc123def4","createdAt":1760000000.5,"meta":{"mode":"live"}})");
  EXPECT_EQ(SourceRecord::fromJson(Json::parse(json.dump())), source());

  SourceRecord own = source();
  own.refreshMinutes = 15;
  // An empty meta is still written as {}, because reading fails when the key is missing.
  own.meta.clear();
  EXPECT_EQ(own.toJson()["refreshMinutes"], 15);
  EXPECT_EQ(own.toJson()["meta"].dump(), "{}");
  EXPECT_EQ(SourceRecord::fromJson(Json::parse(own.toJson().dump())), own);
}

TEST(SourceRecord, Reading) {
  const Json good = Json::parse(source().toJson().dump());
  struct Case {
    const char* key;
    Json value;
    // What refreshMinutes must be after reading. The good record has none, so rows that touch
    // another key expect nullopt.
    std::optional<int64_t> refreshMinutes;
  };
  // Values that read, and what they give.
  for (const auto& [key, value, refreshMinutes] :
       std::initializer_list<Case>{{"refreshMinutes", nullptr, std::nullopt},
                                   {"refreshMinutes", 30, 30},
                                   {"refreshMinutes", 30.0, 30},
                                   {"createdAt", 1760000000, std::nullopt},
                                   {"extra", "ignored", std::nullopt}}) {
    // A fresh copy per round keeps one changed value from affecting the next.
    Json json = good;
    json[key] = value;
    const auto decoded = SourceRecord::fromJson(json);
    // 30.0 reads as 30 because it is a whole number, while 7.5 below fails. Null counts as no
    // interval of its own.
    EXPECT_EQ(decoded.refreshMinutes, refreshMinutes) << key << " " << value;
  }
  // Values that fail the whole record.
  for (const auto& [key, value] :
       std::initializer_list<std::pair<const char*, Json>>{{"provider", "myspace"},
                                                           {"provider", "Stripe"},
                                                           {"provider", 7},
                                                           {"refreshMinutes", 7.5},
                                                           {"refreshMinutes", "15"},
                                                           {"createdAt", "1760000000"},
                                                           {"createdAt", nullptr},
                                                           {"meta", nullptr},
                                                           {"meta", Json{{"a", 1}}},
                                                           {"account", false}}) {
    // Null is fine for refreshMinutes but not for createdAt or meta. The provider must match in
    // case too, and meta values must be text, so {"a":1} fails.
    Json json = good;
    json[key] = value;
    EXPECT_THROW(SourceRecord::fromJson(json), DecodeError) << key << " " << value;
  }
  // refreshMinutes is left out of this list because it may be absent.
  for (const char* key : {"id", "provider", "account", "secretRef", "createdAt", "meta"}) {
    Json json = good;
    json.erase(key);
    EXPECT_THROW(SourceRecord::fromJson(json), DecodeError) << key;
  }
}

TEST(SourceRecord, NonFiniteTimeIsWrittenAsAValueThatReads) {
  for (const double time :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SourceRecord broken = source();
    broken.createdAt = time;
    const auto json = broken.toJson();
    EXPECT_FALSE(JsonCodec::containsNonFinite(json));
    // NaN and infinity have no JSON form, so 0 is written instead and the record stays readable.
    // The original time is lost, which is why the expected record below also has createdAt 0.
    EXPECT_EQ(json["createdAt"], 0);
    SourceRecord expected = source();
    expected.createdAt = 0;
    EXPECT_EQ(SourceRecord::fromJson(Json::parse(JsonCodec::dumpCompact(json))), expected);
  }
}

TEST(ProjectRecord, JsonFormAndEquality) {
  EXPECT_EQ(project().toJson().dump(),
            R"({"id":"prj_0123456789","sourceId":"src_abc123def4","externalId":"acct_1",)"
            R"("name":"Acme","color":"#FF7A45","enabled":true,"meta":{"domain":"acme.com"}})");
  EXPECT_EQ(ProjectRecord::fromJson(Json::parse(project().toJson().dump())), project());

  ProjectRecord disabled = project();
  disabled.enabled = false;
  EXPECT_NE(disabled, project());

  // The same two entries go in in opposite order, to show that insertion order plays no part in
  // equality.
  ProjectRecord a = project(), b = project();
  a.meta.clear();
  a.meta.emplace("x", "1");
  a.meta.emplace("y", "2");
  b.meta.clear();
  b.meta.emplace("y", "2");
  b.meta.emplace("x", "1");
  EXPECT_EQ(a, b);

  // Unlike a source, a project has no optional key: removing any of the seven fails.
  for (const char* key : {"id", "sourceId", "externalId", "name", "color", "enabled", "meta"}) {
    Json json = Json::parse(project().toJson().dump());
    json.erase(key);
    EXPECT_THROW(ProjectRecord::fromJson(json), DecodeError) << key;
  }
  Json textEnabled = Json::parse(project().toJson().dump());
  // Text is not converted to a boolean, even when it spells one.
  textEnabled["enabled"] = "true";
  EXPECT_THROW(ProjectRecord::fromJson(textEnabled), DecodeError);
}

TEST(RemoteProject, JsonForm) {
  // An empty detail and an empty meta are both written out, since the reader below rejects a
  // record that lacks either key.
  const RemoteProject remote{"123", "My site", "", {}};
  EXPECT_EQ(remote.toJson().dump(), R"({"externalId":"123","name":"My site","detail":"","meta":{}})");
  EXPECT_EQ(RemoteProject::fromJson(Json::parse(remote.toJson().dump())), remote);

  for (const char* bad : {R"({"externalId":"123","name":"My site","detail":""})",
                          R"({"externalId":123,"name":"My site","detail":"","meta":{}})",
                          R"({"externalId":"123","name":"My site","meta":{}})", R"("123")"}) {
    EXPECT_THROW(RemoteProject::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace morvi
