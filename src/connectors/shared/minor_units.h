#pragma once

// Payment services send amounts in a currency's minor unit (cents); figures are shown in its major
// unit (dollars). Currencies without a minor unit are sent as they are.

#include <string_view>

namespace morvi {

// Whether a currency (ISO 4217 code, any ASCII case) has no minor unit: "bif", "clp", "djf",
// "gnf", "jpy", "kmf", "krw", "mga", "pyg", "rwf", "ugx", "vnd", "vuv", "xaf", "xof", "xpf".
bool zeroDecimal(std::string_view currency);

// An amount in minor units as major units: unchanged in a zero-decimal currency, else ÷ 100.
double majorUnits(double minorAmount, std::string_view currency);

}  // namespace morvi
