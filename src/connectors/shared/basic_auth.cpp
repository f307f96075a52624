#include "connectors/shared/basic_auth.h"

#include <string>

#include "core/support/crypto.h"

namespace morvi {

StringMap basicAuth(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return {{"Authorization", "Basic " + Crypto::base64(pair)}};
}

}  // namespace morvi
