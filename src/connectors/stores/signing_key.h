#pragma once

// The private keys the stores' tokens are signed with. OpenSSL stays behind this header: callers
// see an opaque key, and no error of the library (which may quote key bytes) reaches them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace morvi {

class SigningKey {
 public:
  // A P-256 key from the DER bytes of an unencrypted PKCS#8 PrivateKeyInfo; none for anything else
  // (an SEC1 EC key, an RSA key, another curve, bytes that do not read).
  static std::optional<SigningKey> p256(std::string_view pkcs8);

  // ES256: the ECDSA P-256 SHA-256 signature of the message in the raw 64-byte form, r then s,
  // each 32 bytes big-endian. Throws std::runtime_error (without detail) when the library fails.
  std::string signES256(std::string_view message) const;

 private:
  explicit SigningKey(evp_pkey_st* key);
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace morvi
