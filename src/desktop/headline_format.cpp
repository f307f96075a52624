#include "desktop/headline_format.h"

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "core/support/numbers.h"

namespace morvi::HeadlineFormat {
namespace {

struct FormatCloser {
  void operator()(UNumberFormat* format) const { unum_close(format); }
};
using NumberFormat = std::unique_ptr<UNumberFormat, FormatCloser>;

// The ICU locale id of a BCP 47 tag; the process's locale for an empty or unreadable tag.
std::string icuLocale(const std::string& tag) {
  if (tag.empty()) return uloc_getDefault();
  std::array<char, ULOC_FULLNAME_CAPACITY> id{};
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), id.data(), static_cast<int32_t>(id.size()), nullptr, &status);
  if (U_FAILURE(status) || id[0] == '\0') return uloc_getDefault();
  return id.data();
}

std::optional<std::string> localeCurrency(const std::string& locale) {
  std::array<UChar, 4> code{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucurr_forLocale(locale.c_str(), code.data(), static_cast<int32_t>(code.size()), &status);
  if (U_FAILURE(status) || length != 3) return std::nullopt;
  return std::string{static_cast<char>(code[0]), static_cast<char>(code[1]), static_cast<char>(code[2])};
}

// Three ASCII letters, upper-cased; none for anything else.
std::optional<std::string> currencyCode(const std::string& text) {
  if (text.size() != 3) return std::nullopt;
  std::string code;
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') {
      code += static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      code += c;
    } else {
      return std::nullopt;
    }
  }
  return code;
}

std::string utf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string run(const NumberFormat& format, double value) {
  std::u16string buffer(64, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = unum_formatDouble(format.get(), value, buffer.data(), static_cast<int32_t>(buffer.size()),
                                     nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    buffer.assign(static_cast<size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    length = unum_formatDouble(format.get(), value, buffer.data(), static_cast<int32_t>(buffer.size()),
                               nullptr, &status);
  }
  if (U_FAILURE(status)) return {};
  buffer.resize(static_cast<size_t>(length));
  return utf8(buffer);
}

std::string currencyText(double value, const std::string& code, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  NumberFormat format(unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status));
  if (U_FAILURE(status)) return {};
  const std::u16string wide(code.begin(), code.end());
  unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, wide.data(), static_cast<int32_t>(wide.size()),
                        &status);
  if (U_FAILURE(status)) return {};
  // After the currency: setting it resets the digits to the currency's own.
  unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, std::fabs(value) < 1000 ? 2 : 0);
  return run(format, value);
}

std::string decimalText(double value, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  NumberFormat format(unum_open(UNUM_DECIMAL, nullptr, 0, locale.c_str(), nullptr, &status));
  if (U_FAILURE(status)) return {};
  unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
  return run(format, value);
}

// One decimal, a point, no grouping, whatever the process's locale.
std::string oneDecimal(double value) {
  std::array<char, 400> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::string durationText(double value) {
  const auto seconds = Numbers::toInt64(value);
  if (!seconds) return {};
  if (*seconds > 59) return std::to_string(*seconds / 60) + "m " + std::to_string(*seconds % 60) + "s";
  return std::to_string(*seconds) + "s";
}

}  // namespace

std::string format(double value, MetricUnit unit, const std::optional<std::string>& currency,
                   const std::string& localeTag) {
  if (!std::isfinite(value)) return {};
  const double magnitude = std::fabs(value);
  switch (unit) {
    case MetricUnit::currency: {
      const std::string locale = icuLocale(localeTag);
      const auto code = currency ? currencyCode(*currency) : localeCurrency(locale).value_or("USD");
      if (!code) return {};
      return currencyText(value, *code, locale);
    }
    case MetricUnit::percent:
      return oneDecimal(value) + "%";
    case MetricUnit::duration:
      return durationText(value);
    case MetricUnit::position:
      return oneDecimal(value);
    case MetricUnit::count:
    case MetricUnit::tokens:
      if (magnitude >= 1'000'000) return oneDecimal(value / 1'000'000) + "M";
      if (magnitude >= 10'000) return oneDecimal(value / 1'000) + "K";
      return decimalText(value, icuLocale(localeTag));
  }
  return {};
}

}  // namespace morvi::HeadlineFormat
