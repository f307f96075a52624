#include "connectors/shared/decimal_text.h"

#include <cmath>

#include "core/support/numbers.h"

namespace morvi {

std::optional<std::string> decimalText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string text = Numbers::formatDouble(value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> decimalValue(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return Numbers::finite(Numbers::parseDoubleC(*text));
}

}  // namespace morvi
