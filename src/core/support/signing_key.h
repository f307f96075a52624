#pragma once

// The private keys tokens are signed with. OpenSSL stays behind this header: callers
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

  // An RSA key from the DER bytes of a PKCS#1 RSAPrivateKey; none when they do not read as one.
  static std::optional<SigningKey> rsa(std::string_view pkcs1);

  // ES256: the ECDSA P-256 SHA-256 signature of the message in the raw 64-byte form, r then s,
  // each 32 bytes big-endian. Throws std::runtime_error (without detail) when the library fails.
  std::string signES256(std::string_view message) const;
  // RS256: the RSASSA-PKCS1-v1_5 SHA-256 signature of the message. Throws as signES256.
  std::string signRS256(std::string_view message) const;

 private:
  explicit SigningKey(evp_pkey_st* key);
  // The library's own signature of the message's SHA-256 (DER for ECDSA).
  std::string sign(std::string_view message) const;
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace morvi
