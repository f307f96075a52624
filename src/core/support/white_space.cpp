#include "core/support/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace morvi::WhiteSpace {
namespace {

// The size in bytes of the character at `at` (1 for an ill-formed byte) and whether it is white
// space. Decoding looks at no more than the 4 bytes a character can take.
struct Character {
  size_t size;
  bool space;
};

Character characterAt(std::string_view text, size_t at) {
  const std::string_view window = text.substr(at, 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(window.data());
  int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, next, static_cast<int32_t>(window.size()), c);
  return {static_cast<size_t>(next), c >= 0 && u_isUWhiteSpace(c)};
}

bool isContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string_view trim(std::string_view utf8) {
  size_t begin = 0;
  while (begin < utf8.size()) {
    const Character character = characterAt(utf8, begin);
    if (!character.space) break;
    begin += character.size;
  }
  size_t end = utf8.size();
  while (end > begin) {
    // A white-space character takes at most 3 bytes: step back over its continuation bytes.
    size_t start = end - 1;
    while (start > begin && end - start < 3 && isContinuation(utf8[start])) --start;
    const Character character = characterAt(utf8.substr(0, end), start);
    if (!character.space || start + character.size != end) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

bool contains(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) {
    const Character character = characterAt(utf8, at);
    if (character.space) return true;
    at += character.size;
  }
  return false;
}

}  // namespace morvi::WhiteSpace
