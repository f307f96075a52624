#include "core/support/json_text.h"

#include <charconv>
#include <cmath>

namespace morvi::JsonText {
namespace {

// Bytes in a well-formed UTF-8 sequence at text[i]; when ill-formed, `length` is the maximal
// ill-formed prefix (at least 1), which becomes one U+FFFD.
bool wellFormedAt(std::string_view text, size_t i, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t continuation = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2;
    low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2;
    high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3;
    high = 0x8F;
  } else {
    length = 1;
    return false;
  }
  size_t k = 1;
  for (; k <= continuation && i + k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
  }
  length = k;
  return k == continuation + 1;
}

template <typename Number>
void appendChars(std::string& out, Number value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t plain = i;
    while (plain < text.size()) {
      const auto byte = static_cast<unsigned char>(text[plain]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++plain;
    }
    out.append(text, i, plain - i);
    if (plain == text.size()) break;
    i = plain;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      size_t length = 0;
      if (wellFormedAt(text, i, length)) {
        out.append(text, i, length);
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
}

void appendNumber(std::string& out, double value) {
  appendChars(out, value);
}

void appendNumber(std::string& out, int64_t value) {
  appendChars(out, value);
}

std::string& Object::member(std::string_view name) {
  if (!first_) out_.push_back(',');
  first_ = false;
  out_.push_back('"');
  out_.append(name);
  out_.append("\":");
  return out_;
}

void Object::number(std::string_view name, double value) {
  if (std::isfinite(value)) appendNumber(member(name), value);
}

}  // namespace morvi::JsonText
