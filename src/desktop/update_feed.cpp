#include "desktop/update_feed.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>

#include "core/model/morvi_error.h"
#include "core/support/crypto.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::UpdateFeed {

namespace {

constexpr size_t rawKeySize = 32;
constexpr size_t signatureSize = 64;
constexpr double feedTimeout = 30;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyPointer publicKey(std::string_view base64) {
  KeyPointer none(nullptr, EVP_PKEY_free);
  const auto bytes = Crypto::base64Decode(base64);
  if (!bytes) return none;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  if (bytes->size() == rawKeySize) {
    return KeyPointer(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, data, bytes->size()),
                      EVP_PKEY_free);
  }
  KeyPointer key(d2i_PUBKEY(nullptr, &data, static_cast<long>(bytes->size())), EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return none;
  return key;
}

bool verify(EVP_PKEY* key, std::string_view message, std::string_view signature) {
  if (signature.size() != signatureSize) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Dotted decimal numbers: "1", "1.4", "1.4.0".
bool dottedVersion(std::string_view version) {
  if (version.empty() || version.size() > 32 || version.front() == '.' || version.back() == '.') return false;
  for (size_t i = 0; i < version.size(); ++i) {
    const char c = version[i];
    if (c == '.' && version[i - 1] == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

Reading refused(std::string problem) {
  return Reading{std::nullopt, std::move(problem)};
}

}  // namespace

bool validKey(std::string_view publicKeyBase64) {
  return publicKey(publicKeyBase64) != nullptr;
}

Reading read(std::string_view document, std::string_view publicKeyBase64) {
  const auto key = publicKey(publicKeyBase64);
  if (!key) return refused("no valid public key");
  const auto feed = JsonCodec::parse(document);
  if (!feed || !feed->is_object()) return refused("feed is not JSON");
  const auto release = text(*feed, "release");
  const auto signatureText = text(*feed, "signature");
  if (!release || !signatureText) return refused("feed is not signed");
  const auto signature = Crypto::base64Decode(*signatureText);
  if (!signature || !verify(key.get(), *release, *signature)) return refused("bad signature");

  const auto object = JsonCodec::parse(*release);
  if (!object || !object->is_object()) return refused("release is not JSON");
  const auto version = text(*object, "version");
  const auto url = text(*object, "url");
  if (!version || !dottedVersion(*version)) return refused("release has no version");
  if (!url || !url->starts_with("https://") || url->size() <= 8)
    return refused("release has no https address");
  return Reading{Release{.version = *version,
                         .build = text(*object, "build").value_or(*version),
                         .url = *url,
                         .notes = text(*object, "notes").value_or("")},
                 ""};
}

Reading fetch(const std::string& address, std::string_view publicKeyBase64, std::stop_token stop) {
  try {
    const HTTPResponse response =
        HTTP::send({.url = address, .timeout = feedTimeout, .stop = std::move(stop)});
    if (response.status < 200 || response.status > 299) {
      return refused("feed answered status " + std::to_string(response.status));
    }
    return read(response.data, publicKeyBase64);
  } catch (const MorviError& error) {
    return refused(error.message());
  }
}

}  // namespace morvi::UpdateFeed
