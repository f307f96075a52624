#pragma once

#include <string_view>

namespace morvi::WhiteSpace {

// White space here is Unicode's White_Space property: blanks, tabs, line breaks (LF, CR, NEL,
// U+2028, U+2029) and the other space separators such as U+00A0 and U+3000. Ill-formed UTF-8 bytes
// are never white space.

// The text without white space at either end.
std::string_view trim(std::string_view utf8);

// True when any character of the text is white space.
bool contains(std::string_view utf8);

}  // namespace morvi::WhiteSpace
