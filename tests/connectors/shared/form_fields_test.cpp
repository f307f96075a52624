#include "connectors/shared/form_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/morvi_error.h"

namespace morvi {
namespace {

TEST(FormFieldsTest, ListItemsCutAtCommasBlanksAndLineFeedsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases{
      {"", {}},
      {" ,\n,, ", {}},
      {"a, b\nc", {"a", "b", "c"}},
      {"one, two\nthree,,", {"one", "two", "three"}},
      {"a\tb", {"a\tb"}},
      {"B.example,a.example,B.example", {"B.example", "a.example", "B.example"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FormFields::listItems(c.text), c.items) << c.text;
}

TEST(FormFieldsTest, StoredListsRoundTripAndDropEmptyPieces) {
  EXPECT_EQ(FormFields::joinedList({"a.example", "b.example"}), "a.example,b.example");
  EXPECT_EQ(FormFields::joinedList({}), "");
  EXPECT_EQ(FormFields::storedList("a.example,,b.example,"),
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(FormFields::storedList(" a , b"), (std::vector<std::string>{" a ", " b"}));
  EXPECT_TRUE(FormFields::storedList("").empty());
}

TEST(FormFieldsTest, AFieldLeftBlankIsRefusedWithItsOwnMessage) {
  EXPECT_EQ(FormFields::filledIn({{"key", " \n sk_live_1\t\n"}}, "key", "Paste a key."), "sk_live_1");
  for (const StringMap& fields : {StringMap{}, StringMap{{"key", " \n\t"}}, StringMap{{"other", "x"}}}) {
    try {
      FormFields::filledIn(fields, "key", "Paste a key.");
      ADD_FAILURE() << "a blank field was taken";
    } catch (const MorviError& error) {
      EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
      EXPECT_STREQ(error.what(), "Paste a key.");
    }
  }
}

TEST(FormFieldsTest, TrimBlanksKeepsLineBreaks) {
  EXPECT_EQ(FormFields::trimBlanks(" \t My site \t"), "My site");
  EXPECT_EQ(FormFields::trimBlanks("\nname\n "), "\nname\n");
  EXPECT_EQ(FormFields::trimBlanks(" \t "), "");
}

}  // namespace
}  // namespace morvi
