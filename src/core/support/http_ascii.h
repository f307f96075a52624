#pragma once

#include <string>
#include <string_view>

namespace morvi::HTTPAscii {

// Header names, schemes and host names compare without regard to ASCII case; nothing here is
// locale-dependent (tolower would be).
inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

}  // namespace morvi::HTTPAscii
