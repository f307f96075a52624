#include "connectors/shared/minor_units.h"

#include <algorithm>
#include <array>

#include "core/support/http_ascii.h"

namespace morvi {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 16> kZeroDecimal = {
    "bif", "clp", "djf", "gnf", "jpy", "kmf", "krw", "mga",
    "pyg", "rwf", "ugx", "vnd", "vuv", "xaf", "xof", "xpf",
};

}  // namespace

bool zeroDecimal(std::string_view currency) {
  return std::binary_search(kZeroDecimal.begin(), kZeroDecimal.end(), HTTPAscii::lower(currency));
}

double majorUnits(double minorAmount, std::string_view currency) {
  return zeroDecimal(currency) ? minorAmount : minorAmount / 100;
}

}  // namespace morvi
