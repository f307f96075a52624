#pragma once

// The address of a self-hosted installation that a user types into a connect form, for services
// that also run a public instance.

#include <string>
#include <string_view>

namespace morvi::SelfHostedAddress {

// The address requests start with: the text without blanks and tabs at either end (line breaks
// stay), accepted only when it begins with "https://" or "http://" (lower case), one trailing "/"
// dropped; anything else, the empty text included, gives the fallback.
std::string base(std::string_view text, std::string fallback);

// Refuses (MorviError invalid "The address must start with https://.") a typed address that is
// not empty after trimming blanks and tabs and has no http(s) scheme: such an address would
// otherwise silently send the key to the public service.
void check(std::string_view text);

}  // namespace morvi::SelfHostedAddress
