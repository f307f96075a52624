/*
 * Makes the random text and S256 challenge for a PKCE sign-in, and reads the email claim from an
 * ID token. The functions share no state; a token that fails to split, decode or parse gives none.
 */
#include <string>
#include <string_view>
#include <vector>

#include "core/google/google_oauth.h"
#include "core/support/crypto.h"
#include "core/support/json_access.h"
#include "core/support/json_codec.h"

namespace morvi::GoogleOAuth {

namespace {

// A repeated character here would be drawn more often than the others.
constexpr std::string_view kUnreserved = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";

}  // namespace

std::string randomString(size_t length) {
  std::string text;
  text.reserve(length);
  while (text.size() < length) text += kUnreserved[Crypto::uniformIndex(kUnreserved.size())];
  return text;
}

std::string codeChallenge(std::string_view verifier) {
  const auto digest = Crypto::sha256(verifier);
  // The 32 raw digest bytes are encoded, not their hex text, which gives 43 characters.
  return Crypto::base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> emailFromIdToken(std::string_view token) {
  std::vector<std::string_view> pieces;
  while (!token.empty()) {
    const size_t dot = token.find('.');
    // Empty pieces are skipped: "a..b" gives "a" and "b".
    if (dot != 0) pieces.push_back(token.substr(0, dot));
    if (dot == std::string_view::npos) break;
    token.remove_prefix(dot + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  std::string payload(pieces[1]);
  // Base64url becomes standard Base64, padded to a multiple of four: 6 characters gain "==".
  for (char& c : payload) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload += '=';
  const auto decoded = Crypto::base64Decode(payload);
  if (!decoded) return std::nullopt;
  const auto claims = JsonCodec::parse(*decoded);
  if (!claims || !claims->is_object()) return std::nullopt;
  return JsonAccess::string(*claims, "email");
}

}  // namespace morvi::GoogleOAuth
