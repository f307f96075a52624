#pragma once

// Times and figures that connectors keep as text (in secrets and key-value rows).

#include <optional>
#include <string>
#include <string_view>

namespace morvi {

// The shortest text that reads back as the same double, in the C locale, with at least one digit
// after the point ("1700000000.0", "99.982"). A non-finite number has no text: none.
std::optional<std::string> decimalText(double value);
// The whole text as a finite number; none for an absent, empty, partly numeric or non-finite text.
std::optional<double> decimalValue(std::optional<std::string_view> text);

}  // namespace morvi
