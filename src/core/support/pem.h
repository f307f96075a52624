#pragma once

// The private keys users paste: PEM armour or bare base64, also when the line breaks were pasted
// out of a JSON string as the two characters "\n".

#include <optional>
#include <string>
#include <string_view>

namespace morvi {

struct PemBlock {
  std::string label;  // "PRIVATE KEY"; empty for bare base64
  std::string der;
};

// The label and DER bytes of the first PEM block of the text, or of the whole text read as base64;
// none when no base64 remains after white space is dropped or what remains is not strict base64.
std::optional<PemBlock> pemBlock(std::string_view text);

// Standard PEM armour around DER bytes, the whole base64 text on one line between the begin and
// end lines, no line break after the end line: the one form a pasted key is kept in.
std::string pemArmour(std::string_view label, std::string_view der);

}  // namespace morvi
