#include "core/support/der.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace morvi {
namespace {

TEST(DerTest, ElementsStayInsideTheBuffer) {
  struct Case {
    std::string bytes;
    size_t at;
    std::optional<std::tuple<uint8_t, size_t, size_t>> element;
  };
  const std::vector<Case> cases = {
      {std::string("\x30\x03\x02\x01\x00", 5), 0, std::tuple<uint8_t, size_t, size_t>{0x30, 2, 5}},
      {std::string("\x30\x81\x03\x02\x01\x00", 6), 0, std::tuple<uint8_t, size_t, size_t>{0x30, 3, 6}},
      {std::string("\x30\x80\x00\x00", 4), 0, std::nullopt},
      {std::string("\x30\x85", 2), 0, std::nullopt},
      {std::string("\x30", 1), 0, std::nullopt},
      {std::string("\x04\x00", 2), 0, std::tuple<uint8_t, size_t, size_t>{0x04, 2, 2}},
      {std::string("\x30\x82\x01", 3), 0, std::nullopt},
      {std::string("\x30\x84\xff\xff\xff\xff\x00", 7), 0, std::nullopt},
      {std::string("\x30\x05\x00", 3), 0, std::nullopt},
      {std::string("\x30\x03\x02\x01\x00", 5), 2, std::tuple<uint8_t, size_t, size_t>{0x02, 4, 5}},
      {std::string("\x30\x03\x02\x01\x00", 5), 4, std::nullopt},
      {std::string("\x30\x03\x02\x01\x00", 5), 99, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto element = derElement(c.bytes, c.at);
    ASSERT_EQ(element.has_value(), c.element.has_value())
        << testing::PrintToString(c.bytes) << " at " << c.at;
    if (element) {
      EXPECT_EQ(std::tuple(element->tag, element->start, element->end), *c.element);
    }
  }
}

}  // namespace
}  // namespace morvi
