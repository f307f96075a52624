#include "core/support/signing_key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <stdexcept>

namespace morvi {
namespace {

constexpr size_t kCoordinate = 32;

[[noreturn]] void signingFailed() {
  ERR_clear_error();
  throw std::runtime_error("signing failed");
}

}  // namespace

SigningKey::SigningKey(evp_pkey_st* key) : key_(key, EVP_PKEY_free) {}

std::optional<SigningKey> SigningKey::p256(std::string_view pkcs8) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs8.data());
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(pkcs8.size())), PKCS8_PRIV_KEY_INFO_free);
  EVP_PKEY* key = info ? EVP_PKCS82PKEY(info.get()) : nullptr;
  if (key == nullptr) {
    ERR_clear_error();
    return std::nullopt;
  }
  SigningKey owned(key);
  char group[64] = {};
  size_t groupLength = 0;
  const bool isP256 = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
                      EVP_PKEY_get_group_name(key, group, sizeof group, &groupLength) == 1 &&
                      std::strcmp(group, SN_X9_62_prime256v1) == 0;
  ERR_clear_error();
  if (!isP256) return std::nullopt;
  return owned;
}

std::optional<SigningKey> SigningKey::rsa(std::string_view pkcs1) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs1.data());
  EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1.size()));
  ERR_clear_error();
  if (key == nullptr) return std::nullopt;
  return SigningKey(key);
}

std::string SigningKey::sign(std::string_view message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1) {
    signingFailed();
  }
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  size_t size = 0;
  if (EVP_DigestSign(context.get(), nullptr, &size, data, message.size()) != 1) signingFailed();
  std::string signature(size, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, data,
                     message.size()) != 1) {
    signingFailed();
  }
  signature.resize(size);
  return signature;
}

std::string SigningKey::signRS256(std::string_view message) const {
  return sign(message);
}

std::string SigningKey::signES256(std::string_view message) const {
  const std::string der = sign(message);
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
  if (!signature) signingFailed();
  std::string raw(2 * kCoordinate, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, kCoordinate) != static_cast<int>(kCoordinate) ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + kCoordinate, kCoordinate) !=
          static_cast<int>(kCoordinate)) {
    signingFailed();
  }
  return raw;
}

}  // namespace morvi
