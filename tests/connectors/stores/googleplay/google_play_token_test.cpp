#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_fixture.h"
#include "connectors/stores/store_test_bytes.h"
#include "core/support/crypto.h"
#include "core/support/pem.h"

namespace morvi::googleplay_test {

constexpr const char* kNotAKeyFile = "Paste the whole JSON key file of a service account.";
constexpr const char* kUnreadable = "The private key inside this JSON file could not be read.";

// The DER of a PKCS#8 PrivateKeyInfo around the PKCS#1 key, with attributes after it when asked.
std::string pkcs8(const std::string& pkcs1, bool attributes) {
  const auto element = [](char tag, const std::string& content) {
    std::string out(1, tag);
    if (content.size() < 0x80) {
      out += static_cast<char>(content.size());
    } else {
      out += '\x82';
      out += static_cast<char>(content.size() >> 8);
      out += static_cast<char>(content.size() & 0xFF);
    }
    return out + content;
  };
  const std::string algorithm =
      element('\x30', std::string("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00", 13));
  std::string body = element('\x02', std::string(1, '\0')) + algorithm + element('\x04', pkcs1);
  if (attributes) body += element('\xa0', "");
  return element('\x30', body);
}

TEST(GooglePlayTokenTest, ReadsServiceAccountKeyFiles) {
  const auto account = googleplay::serviceAccount("\n\n  " + keyFile().dump() + "  \n");
  EXPECT_EQ(account.clientEmail, kClientEmail);
  EXPECT_EQ(account.privateKeyId, "kid-1");
  EXPECT_EQ(account.cacheKey(), std::string(kClientEmail) + "|kid-1");
  EXPECT_EQ(googleplay::serviceAccount(keyFile("").dump()).cacheKey(), std::string(kClientEmail) + "|");

  struct Case {
    Json changes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"type", "authorized_user"}, {"client_email", nullptr}},
       "This is not a service account key. Keys of the type authorized_user act as a person and are not "
       "accepted."},
      {{{"type", nullptr}},
       "This is not a service account key. Keys of the type unknown act as a person and are not accepted."},
      {{{"type", 7}},
       "This is not a service account key. Keys of the type unknown act as a person and are not accepted."},
      {{{"type", ""}},
       "This is not a service account key. Keys of the type  act as a person and are not accepted."},
      {{{"client_email", "reader.example.com"}}, kNotAKeyFile},
      {{{"client_email", nullptr}}, kNotAKeyFile},
      {{{"private_key", ""}}, kNotAKeyFile},
  };
  for (const auto& c : cases) {
    Json file = keyFile();
    for (const auto& [key, value] : c.changes.items()) {
      if (value.is_null()) {
        file.erase(key);
      } else {
        file[key] = value;
      }
    }
    const MorviError error = thrownError([&] { googleplay::serviceAccount(file.dump()); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  for (const std::string text : {"", "not json", "[1]", "\"service_account\""}) {
    EXPECT_EQ(thrownError([&] { googleplay::serviceAccount(text); }).message(), kNotAKeyFile);
  }
}

TEST(GooglePlayTokenTest, TakesPkcs1AsItIsAndUnwrapsPkcs8) {
  const std::string pkcs1 = pemBlock(rsaKey().traditionalPem())->der;
  const std::vector<std::string> readable = {
      rsaKey().pkcs8Pem(),
      rsaKey().traditionalPem(),
      pemArmour("PRIVATE KEY", pkcs8(pkcs1, true)),
  };
  for (const auto& pem : readable) {
    const SigningKey key = googleplay::rsaKey(pem);
    EXPECT_TRUE(rsaKey().verifiesRS256("message", key.signRS256("message")));
  }
  std::string notASequence = pkcs8(pkcs1, false);
  notASequence[0] = '\x31';
  const std::vector<std::string> unreadable = {
      "",
      pemArmour("PRIVATE KEY", notASequence),
      pemArmour("RSA PRIVATE KEY", "\x30\x00"),
      p256Key().pkcs8Pem(),
      "-----BEGIN PRIVATE KEY-----\n%%%\n-----END PRIVATE KEY-----",
  };
  for (const auto& pem : unreadable) {
    const MorviError error = thrownError([&] { googleplay::rsaKey(pem); });
    EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
    EXPECT_EQ(error.message(), kUnreadable);
  }
}

TEST(GooglePlayTokenTest, AssertionsAreSignedRS256AndLastAnHour) {
  for (const std::string keyId : {"kid-1", ""}) {
    const auto account = googleplay::serviceAccount(keyFile(keyId).dump());
    const std::string jwt = googleplay::assertion(account, 1'767'225'600.9);
    const size_t first = jwt.find('.');
    const size_t second = jwt.find('.', first + 1);
    const std::string header = fromBase64url(jwt.substr(0, first));
    const std::string claims = fromBase64url(jwt.substr(first + 1, second - first - 1));
    EXPECT_EQ(header, keyId.empty() ? R"({"alg":"RS256","typ":"JWT"})"
                                    : R"({"alg":"RS256","kid":"kid-1","typ":"JWT"})");
    EXPECT_EQ(claims,
              R"({"aud":"https://oauth2.googleapis.com/token","exp":1767229200,"iat":1767225600,"iss":")" +
                  std::string(kClientEmail) +
                  R"(","scope":"https://www.googleapis.com/auth/playdeveloperreporting )"
                  R"(https://www.googleapis.com/auth/androidpublisher )"
                  R"(https://www.googleapis.com/auth/devstorage.read_only"})");
    EXPECT_TRUE(rsaKey().verifiesRS256(jwt.substr(0, second), fromBase64url(jwt.substr(second + 1))));
    EXPECT_FALSE(TestKey::rsa().verifiesRS256(jwt.substr(0, second), fromBase64url(jwt.substr(second + 1))));
  }
}

}  // namespace morvi::googleplay_test
