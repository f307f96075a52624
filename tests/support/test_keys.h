#pragma once

// Keys made at test time, so no private key is ever committed, and the checks of what was signed
// with them.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvi::test {

class TestKey {
 public:
  // "EC" with a curve ("P-256", "P-384"), or "RSA".
  static TestKey ec(const char* curve) { return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve)); }
  static TestKey rsa() { return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})); }

  // The unencrypted PKCS#8 PEM text ("-----BEGIN PRIVATE KEY-----"), 64-character lines.
  std::string pkcs8Pem() const {
    return written([&](BIO* bio) {
      return PEM_write_bio_PKCS8PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  }
  // The traditional form of the key's own type ("EC PRIVATE KEY", "RSA PRIVATE KEY").
  std::string traditionalPem() const {
    return written([&](BIO* bio) {
      return PEM_write_bio_PrivateKey_traditional(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  }

  // True when the signature is a valid RS256 (RSASSA-PKCS1-v1_5 SHA-256) signature of the message.
  bool verifiesRS256(std::string_view message, std::string_view signature) const {
    return verifies(message, signature);
  }

  // True when `raw` (r then s, 32 bytes each) is a valid ES256 signature of the message.
  bool verifiesES256(std::string_view message, std::string_view raw) const {
    if (raw.size() != 64) return false;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    ECDSA_SIG_set0(signature.get(), BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int size = i2d_ECDSA_SIG(signature.get(), &der);
    const std::string derText(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return verifies(message, derText);
  }

 private:
  explicit TestKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("test key generation failed");
  }

  template <typename Write>
  static std::string written(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (write(bio.get()) != 1) throw std::runtime_error("writing the test key failed");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
  }
  bool verifies(std::string_view message, std::string_view signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
  }

  std::shared_ptr<EVP_PKEY> key_;
};

// One P-256 key for the whole test process: generating is quick, but once is enough.
inline const TestKey& p256Key() {
  static const TestKey key = TestKey::ec("P-256");
  return key;
}

// One RSA key for the whole test process: 2048-bit keys take a while to make.
inline const TestKey& rsaKey() {
  static const TestKey key = TestKey::rsa();
  return key;
}

}  // namespace morvi::test
