#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/googleplay/google_play_connector.h"
#include "connectors/stores/pem_block.h"
#include "core/model/morvi_error.h"
#include "core/support/crypto.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "core/support/white_space.h"

namespace morvi {
namespace {

constexpr int64_t kAssertionLifetime = 3600;

MorviError notAKeyFile() {
  return MorviError(MorviError::Kind::invalid, "Paste the whole JSON key file of a service account.");
}

MorviError unreadableKey() {
  return MorviError(MorviError::Kind::invalid, "The private key inside this JSON file could not be read.");
}

// The element at the offset when it carries the tag.
std::optional<GooglePlayConnector::DerElement> tagged(std::string_view bytes, size_t at, uint8_t tag) {
  const auto element = GooglePlayConnector::der(bytes, at);
  if (!element || element->tag != tag) return std::nullopt;
  return element;
}

}  // namespace

GooglePlayConnector::ServiceAccount GooglePlayConnector::serviceAccount(std::string_view text) {
  const auto json = JsonCodec::parse(WhiteSpace::trim(text));
  if (!json || !json->is_object()) throw notAKeyFile();
  const auto type = JsonAccess::string(*json, "type");
  if (type != "service_account") {
    throw MorviError(MorviError::Kind::invalid, "This is not a service account key. Keys of the type " +
                                                    type.value_or("unknown") +
                                                    " act as a person and are not accepted.");
  }
  const auto email = JsonAccess::string(*json, "client_email");
  const auto key = JsonAccess::string(*json, "private_key");
  if (!email || email->find('@') == std::string::npos || !key || key->empty()) throw notAKeyFile();
  return {.clientEmail = *email,
          .privateKey = *key,
          .privateKeyId = JsonAccess::string(*json, "private_key_id").value_or("")};
}

std::optional<GooglePlayConnector::DerElement> GooglePlayConnector::der(std::string_view bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  const auto tag = static_cast<uint8_t>(bytes[at]);
  const auto first = static_cast<uint8_t>(bytes[at + 1]);
  size_t length = 0;
  size_t start = at + 2;
  if (first >= 0x80) {
    const size_t count = first - 0x80u;
    if (count < 1 || count > 4 || bytes.size() - start < count) return std::nullopt;
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(bytes[start + i]);
    start += count;
  } else {
    length = first;
  }
  if (bytes.size() - start < length) return std::nullopt;
  return DerElement{.tag = tag, .start = start, .end = start + length};
}

SigningKey GooglePlayConnector::rsaKey(std::string_view pem) {
  const auto block = pemBlock(pem);
  if (!block) throw unreadableKey();
  std::string_view pkcs1 = block->der;
  if (block->label != "RSA PRIVATE KEY") {
    const std::string_view bytes = block->der;
    const auto outer = tagged(bytes, 0, 0x30);
    const auto version = outer ? tagged(bytes, outer->start, 0x02) : std::nullopt;
    const auto algorithm = version ? tagged(bytes, version->end, 0x30) : std::nullopt;
    const auto key = algorithm ? tagged(bytes, algorithm->end, 0x04) : std::nullopt;
    if (!key) throw unreadableKey();
    pkcs1 = bytes.substr(key->start, key->end - key->start);
  }
  auto key = SigningKey::rsa(pkcs1);
  if (!key) throw unreadableKey();
  return std::move(*key);
}

std::string GooglePlayConnector::assertion(const ServiceAccount& account, double now) {
  const SigningKey key = rsaKey(account.privateKey);
  const int64_t iat = Numbers::toInt64(now).value_or(0);
  Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!account.privateKeyId.empty()) header["kid"] = account.privateKeyId;
  std::string scope;
  for (const char* each : scopes) scope += (scope.empty() ? "" : " ") + std::string(each);
  const Json claims = {{"aud", GooglePlayAPI::kTokenEndpoint},
                       {"exp", iat + kAssertionLifetime},
                       {"iat", iat},
                       {"iss", account.clientEmail},
                       {"scope", scope}};
  const std::string signingInput = Crypto::base64url(header.dump()) + "." + Crypto::base64url(claims.dump());
  std::string signature;
  try {
    signature = key.signRS256(signingInput);
  } catch (const std::runtime_error&) {
    throw MorviError(MorviError::Kind::invalid,
                     "The private key inside this JSON file could not sign a request.");
  }
  return signingInput + "." + Crypto::base64url(signature);
}

}  // namespace morvi
