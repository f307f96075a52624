#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/google/google_oauth.h"
#include "core/support/json_access.h"

namespace morvi::GoogleOAuth {

namespace {

constexpr std::string_view kUnreserved = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

__extension__ typedef unsigned __int128 Wide;

uint64_t randomWord() {
  uint64_t word = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return word;
}

// An index below `bound`, every one equally likely: the high word of a 64-bit draw times the
// bound, redrawing the few low words that would favour some indexes.
size_t uniformIndex(uint64_t bound) {
  const uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const Wide product = static_cast<Wide>(randomWord()) * bound;
    if (static_cast<uint64_t>(product) >= threshold) return static_cast<size_t>(product >> 64);
  }
}

std::string base64(const unsigned char* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    text += kBase64[(chunk >> 18) & 63];
    text += kBase64[(chunk >> 12) & 63];
    text += i + 1 < size ? kBase64[(chunk >> 6) & 63] : '=';
    text += i + 2 < size ? kBase64[chunk & 63] : '=';
  }
  return text;
}

// Strict standard Base64: whole groups of four, "=" only as the last one or two characters.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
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

}  // namespace

std::string randomString(size_t length) {
  std::string text;
  text.reserve(length);
  while (text.size() < length) text += kUnreserved[uniformIndex(kUnreserved.size())];
  return text;
}

std::string codeChallenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::string text = base64(digest.data(), digest.size());
  std::erase(text, '=');
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<std::string> emailFromIdToken(std::string_view token) {
  std::vector<std::string_view> pieces;
  while (!token.empty()) {
    const size_t dot = token.find('.');
    if (dot != 0) pieces.push_back(token.substr(0, dot));
    if (dot == std::string_view::npos) break;
    token.remove_prefix(dot + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  std::string payload(pieces[1]);
  for (char& c : payload) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload += '=';
  const auto decoded = base64Decode(payload);
  if (!decoded) return std::nullopt;
  const Json claims = Json::parse(*decoded, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  return JsonAccess::string(claims, "email");
}

}  // namespace morvi::GoogleOAuth
