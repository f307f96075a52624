#include "core/support/ids.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace morvi {

std::string newId(std::string_view prefix) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  // 252 is the largest multiple of 36 below 256: bytes at or above it are redrawn, so every
  // character is equally likely.
  static constexpr unsigned kLimit = 252;
  std::string id(prefix);
  id += '_';
  while (id.size() < prefix.size() + 11) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
    for (unsigned char byte : bytes) {
      if (byte >= kLimit) continue;
      id += kAlphabet[byte % kAlphabet.size()];
      if (id.size() == prefix.size() + 11) break;
    }
  }
  return id;
}

}  // namespace morvi
