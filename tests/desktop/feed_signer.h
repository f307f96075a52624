#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/support/crypto.h"
#include "core/support/json_codec.h"

namespace morvi::test {

// A fresh Ed25519 key pair that signs update feeds as the maker's release tooling would.
class FeedSigner {
 public:
  FeedSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
  }

  // The raw 32-byte public key, base64.
  std::string publicKey() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    return Crypto::base64(std::string_view(reinterpret_cast<const char*>(raw), size));
  }

  // The public key as DER SubjectPublicKeyInfo, base64.
  std::string publicKeyDer() const {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key_.get(), &der);
    std::string text =
        Crypto::base64(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(size)));
    OPENSSL_free(der);
    return text;
  }

  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t size = sizeof signature;
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return Crypto::base64(std::string_view(reinterpret_cast<const char*>(signature), size));
  }

  // A feed document naming the release, signed over its exact text.
  std::string feed(const Json& release) const {
    const std::string text = release.dump();
    return Json{{"release", text}, {"signature", sign(text)}}.dump();
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace morvi::test
