#include "core/support/ids.h"

#include "core/support/crypto.h"

namespace morvi {

std::string newId(std::string_view prefix) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id(prefix);
  id += '_';
  for (int i = 0; i < 10; ++i) id += kAlphabet[Crypto::uniformIndex(kAlphabet.size())];
  return id;
}

}  // namespace morvi
