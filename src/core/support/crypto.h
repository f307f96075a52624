#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvi::Crypto {

std::array<unsigned char, 32> sha256(std::string_view bytes);

// Standard Base64 (RFC 4648), padded, without line breaks.
std::string base64(std::string_view bytes);
// Base64url (RFC 4648 section 5) without padding: the form of JSON Web Token segments.
std::string base64url(std::string_view bytes);
// Strict standard Base64: whole groups of four, "=" only as the last one or two characters.
std::optional<std::string> base64Decode(std::string_view text);

// An index below `bound` (at least 1) from the system's secure random source, every one equally
// likely. Throws when the random source fails.
size_t uniformIndex(uint64_t bound);

}  // namespace morvi::Crypto
