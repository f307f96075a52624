#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvi {

// An address split into its RFC 3986 components, each kept exactly as written (escapes and case
// untouched), so that building it again gives back the same bytes: a provider's query is sent as
// the caller wrote it, and a test can match it byte for byte.
struct HTTPAddress {
  std::optional<std::string> scheme;
  std::optional<std::string> userInfo;
  // Present exactly when the address has an authority ("//..."); IPv6 literals keep their brackets.
  std::optional<std::string> host;
  std::optional<std::string> port;  // digits only; may be empty ("http://h:/")
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // None for text that cannot be an address: empty text, blanks, control characters, bytes
  // outside ASCII, quotes, angle brackets, back slashes, a "%" not followed by two hexadecimal
  // digits, or a port that is not a number up to 65535. A relative reference parses (no scheme).
  static std::optional<HTTPAddress> parse(std::string_view text);

  std::string build() const;

  // The host without IPv6 brackets; empty when there is none.
  std::string hostName() const;
  // The written port, else 80 for http and 443 for https; none for other schemes.
  std::optional<int> effectivePort() const;
  // Lower-cased scheme; empty when there is none.
  std::string schemeName() const;

  // The address a reference (such as a redirect's Location) points to from this address.
  HTTPAddress resolve(const HTTPAddress& reference) const;
};

}  // namespace morvi
