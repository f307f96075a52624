#pragma once

// Just enough of DER (the binary form of ASN.1) to find the private key inside a PKCS#8 wrapper.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvi {

// One DER element: its tag and the [start, end) of its content within the whole buffer.
struct DerElement {
  uint8_t tag = 0;
  size_t start = 0;
  size_t end = 0;
};

// The element at the offset; none when it does not fit the buffer or its length form is
// indefinite or longer than four bytes.
std::optional<DerElement> derElement(std::string_view bytes, size_t at);

// The privateKey octets of an unencrypted PKCS#8 PrivateKeyInfo (for an RSA key, its PKCS#1
// RSAPrivateKey); none when the bytes do not begin that way.
std::optional<std::string_view> pkcs8PrivateKey(std::string_view bytes);

}  // namespace morvi
