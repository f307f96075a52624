/*
 * Checks the readers that take one member out of a JSON object by its key. The plain readers give
 * nothing when the member is missing or of the wrong type, while the checked ones throw a provider
 * error for a wrong type, so that a caller can tell the two apart. Objects and arrays are handed
 * out as references into the argument, which therefore has to outlive the result, and compile-time
 * checks guard this rule.
 */
#include "core/support/json_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/morvi_error.h"

namespace morvi {
namespace {

// dict and array hand out references into their argument: a temporary must not compile.
template <typename T>
concept CanTakeDict = requires(T&& value) { JsonAccess::dict(std::forward<T>(value), "k"); };
template <typename T>
concept CanTakeArray = requires(T&& value) { JsonAccess::array(std::forward<T>(value), "k"); };
// With const Json& the forwarded value is an lvalue and must be accepted; with plain Json it is a
// temporary and must be rejected. Breaking either rule stops the build.
static_assert(CanTakeDict<const Json&> && CanTakeArray<const Json&>);
static_assert(!CanTakeDict<Json> && !CanTakeArray<Json>);

TEST(JsonAccessTest, NumberReadsNumbersBooleansAndWholeNumericText) {
  // Text has to be a number from its first to its last character, so "0x10" gives 16 but " 42" and
  // "12 kg" give nothing. Values too large or too small for a double and those that are not finite
  // also give nothing. The largest 64-bit integer is rounded to the nearest double, as the
  // expected literal is.
  const struct {
    Json member;
    std::optional<double> expected;
  } cases[] = {
      {42, 42.0},
      {-1.5, -1.5},
      {18446744073709551615ull, 18446744073709551615.0},
      {true, 1.0},
      {false, 0.0},
      {"42", 42.0},
      {"-3.5", -3.5},
      {"1e3", 1000.0},
      {"0.25", 0.25},
      {"0x10", 16.0},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"\t42", std::nullopt},
      {"1,234", std::nullopt},
      {"12 kg", std::nullopt},
      {"", std::nullopt},
      {"1e999", std::nullopt},
      {"1e-400", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {nullptr, std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member.dump());
    EXPECT_EQ(JsonAccess::number(Json{{"v", c.member}}, "v"), c.expected);
  }
  EXPECT_EQ(JsonAccess::number(Json{{"v", 1}}, "missing"), std::nullopt);
  // Asking something that is not an object is no error either.
  EXPECT_EQ(JsonAccess::number(Json::array({1}), "v"), std::nullopt);
}

TEST(JsonAccessTest, StringReadsOnlyText) {
  // Unlike number, this reader converts nothing: the text "7" is returned and the number 7 is not.
  const Json object = {{"s", "7"}, {"n", 7}, {"b", true}, {"z", nullptr}, {"o", Json::object()}};
  EXPECT_EQ(JsonAccess::string(object, "s"), "7");
  for (const char* key : {"n", "b", "z", "o", "missing"}) EXPECT_EQ(JsonAccess::string(object, key), std::nullopt) << key;
}

TEST(JsonAccessTest, DictReadsOnlyObjects) {
  const Json object = {{"d", {{"x", 1}}}, {"z", nullptr}, {"a", Json::array()}, {"s", "{}"}};
  // The pointer leads into object itself, so it is good only as long as object lives.
  const Json* inner = JsonAccess::dict(object, "d");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(JsonAccess::number(*inner, "x"), 1.0);
  for (const char* key : {"z", "a", "s", "missing"}) EXPECT_EQ(JsonAccess::dict(object, key), nullptr) << key;
  // The value needs a name because dict does not accept a temporary.
  const Json text = "text";
  EXPECT_EQ(JsonAccess::dict(text, "d"), nullptr);
}

TEST(JsonAccessTest, ArrayIsAllObjectsOrNothing) {
  // One element that is not an object spoils the whole array: mixed gives no rows at all, not just
  // its first. An empty result can thus mean an empty array, a missing member or a wrong one.
  const Json object = {
      {"rows", {{{"id", "a"}}, {{"id", "b"}}}},
      {"empty", Json::array()},
      {"mixed", {{{"id", "a"}}, 3}},
      {"nested", {Json::array({Json::object()})}},
      {"withNull", {{{"id", "a"}}, nullptr}},
      {"z", nullptr},
      {"o", {{"id", "a"}}},
  };
  const auto rows = JsonAccess::array(object, "rows");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(JsonAccess::string(rows[0], "id"), "a");
  EXPECT_EQ(JsonAccess::string(rows[1], "id"), "b");
  for (const char* key : {"empty", "mixed", "nested", "withNull", "z", "o", "missing"}) {
    EXPECT_TRUE(JsonAccess::array(object, key).empty()) << key;
  }
}

// The shape-checking readers: a member that is not there reads as nothing, one of another type
// is an unexpected reply.
TEST(JsonAccessTest, CheckedReadersTellAMissingMemberFromOneOfAnotherType) {
  const Json object = {
      {"d", {{"x", 1}}},
      {"rows", {{{"id", "a"}}}},
      {"n", 12},
      {"t", "1e3"},
      {"b", true},
      {"s", "text"},
      {"z", nullptr},
      {"inf", "inf"},
      {"a", Json::array()},
      {"mixed", {{{"id", "a"}}, 3}},
      {"huge", "1e999"},
      {"unit", "12 USD"},
  };
  using Read = void (*)(const Json&, const char*);
  // The lambdas capture nothing, so they convert to the one pointer type Read, and dropping the
  // results lets readers with different return types share the table.
  const Read dict = [](const Json& o, const char* k) { (void)JsonAccess::checkedDict(o, k); };
  const Read array = [](const Json& o, const char* k) { (void)JsonAccess::checkedArray(o, k); };
  const Read number = [](const Json& o, const char* k) { (void)JsonAccess::checkedNumber(o, k); };
  const Read string = [](const Json& o, const char* k) { (void)JsonAccess::checkedString(o, k); };
  // A null is refused as an object or array, but not listed for number and string, where it reads
  // as nothing. Numeric text outside the range of a double, such as "1e999", is refused, while
  // "inf" reads as nothing.
  const struct {
    Read read;
    std::vector<const char*> refused;
  } cases[] = {
      {dict, {"rows", "n", "s", "z", "a"}},
      {array, {"d", "n", "s", "z", "mixed"}},
      {number, {"d", "rows", "s", "a", "huge", "unit"}},
      {string, {"d", "rows", "n", "b", "a"}},
  };
  for (const auto& c : cases) {
    for (const char* key : c.refused) {
      SCOPED_TRACE(key);
      try {
        c.read(object, key);
        // Without this line a reader that did not throw would pass unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const MorviError& error) {
        EXPECT_EQ(error.kind(), MorviError::Kind::provider);
        EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
      }
    }
  }

  EXPECT_EQ(JsonAccess::checkedDict(object, "missing"), nullptr);
  // The pointers are compared, not the contents: both readers must lead to the same member.
  EXPECT_EQ(JsonAccess::checkedDict(object, "d"), JsonAccess::dict(object, "d"));
  EXPECT_TRUE(JsonAccess::checkedArray(object, "missing").empty());
  // An empty array has the right type and is accepted, although the result looks the same as for a
  // missing member.
  EXPECT_TRUE(JsonAccess::checkedArray(object, "a").empty());
  EXPECT_EQ(JsonAccess::checkedArray(object, "rows").size(), 1u);
  EXPECT_EQ(JsonAccess::checkedNumber(object, "n"), 12.0);
  EXPECT_EQ(JsonAccess::checkedNumber(object, "t"), 1000.0);
  EXPECT_EQ(JsonAccess::checkedNumber(object, "b"), 1.0);
  for (const char* key : {"missing", "z", "inf"})
    EXPECT_EQ(JsonAccess::checkedNumber(object, key), std::nullopt) << key;
  EXPECT_EQ(JsonAccess::checkedString(object, "s"), "text");
  for (const char* key : {"missing", "z"})
    EXPECT_EQ(JsonAccess::checkedString(object, key), std::nullopt) << key;
}

}  // namespace
}  // namespace morvi
