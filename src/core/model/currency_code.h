#pragma once

#include <string_view>

namespace morvi {

// Whether a text can be an ISO 4217 currency code: three ASCII letters, in any case.
bool isCurrencyCode(std::string_view code);

}  // namespace morvi
