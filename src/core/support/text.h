#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvi::Text {

// Number of user-perceived characters (extended grapheme clusters) in UTF-8 text: "é" written as
// e + combining accent, a flag and a family emoji each count as one. Ill-formed bytes never fail:
// each ill-formed sequence counts as one character.
size_t characterCount(std::string_view utf8);

// The first `count` user-perceived characters of UTF-8 text (all of it when it is shorter).
std::string firstCharacters(std::string_view utf8, size_t count);

// UTF-8 text of at most `count` (1 or more) user-perceived characters: all of it when it fits,
// else its first count − 1 characters and "…". Only the characters kept are walked.
std::string shortened(std::string_view utf8, size_t count);

}  // namespace morvi::Text
