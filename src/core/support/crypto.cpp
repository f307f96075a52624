/*
 * Provides SHA-256 and random numbers through OpenSSL, and base64 coding and an unbiased random
 * index by its own arithmetic. Encoding and decoding share one alphabet, in which a character's
 * position is its 6-bit value. A failing random source throws, while text that cannot be decoded
 * gives an empty optional.
 */
#include "core/support/crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace morvi::Crypto {
namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The full product of two 64-bit numbers needs 128 bits; __extension__ keeps pedantic builds from
// warning about the non-standard type.
__extension__ typedef unsigned __int128 Wide;

uint64_t randomWord() {
  uint64_t word = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return word;
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string base64(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  std::string text;
  text.reserve(4 * ((size + 2) / 3));
  for (size_t i = 0; i < size; i += 3) {
    // Missing bytes count as zero, and '=' stands for the characters they would have filled: "M"
    // gives "TQ==" and "Ma" gives "TWE=".
    const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    text += kBase64[(chunk >> 18) & 63];
    text += kBase64[(chunk >> 12) & 63];
    text += i + 1 < size ? kBase64[(chunk >> 6) & 63] : '=';
    text += i + 2 < size ? kBase64[chunk & 63] : '=';
  }
  return text;
}

std::string base64url(std::string_view bytes) {
  std::string text = base64(bytes);
  std::erase(text, '=');
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' at the end are padding; one anywhere else fails the alphabet lookup. Padding
  // enters as zero bits and its bytes are cut off at the end, so "TQ==" yields three bytes and
  // keeps one.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  uint32_t chunk = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t value = 0;
    if (i < text.size() - padding) {
      const size_t found = kBase64.find(text[i]);
      if (found == std::string_view::npos) return std::nullopt;
      value = static_cast<uint32_t>(found);
    }
    chunk = (chunk << 6) | value;
    if (i % 4 == 3) {
      bytes += static_cast<char>((chunk >> 16) & 0xFF);
      bytes += static_cast<char>((chunk >> 8) & 0xFF);
      bytes += static_cast<char>(chunk & 0xFF);
      chunk = 0;
    }
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

// The high word of a 64-bit draw times the bound, redrawing the few low words that would favour
// some indexes.
size_t uniformIndex(uint64_t bound) {
  // Unsigned wrapping makes this 2^64 modulo the bound, the number of draws to reject so that each
  // index keeps equally many: 6 for a bound of 10. The bound must not be zero, since it is the
  // divisor.
  const uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const Wide product = static_cast<Wide>(randomWord()) * bound;
    if (static_cast<uint64_t>(product) >= threshold) return static_cast<size_t>(product >> 64);
  }
}

}  // namespace morvi::Crypto
