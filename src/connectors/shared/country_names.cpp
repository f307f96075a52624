#include "connectors/shared/country_names.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

namespace morvi::CountryNames {
namespace {

bool isRegionCode(std::string_view code) {
  const bool letters =
      code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool digits =
      code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  return letters || digits;
}

}  // namespace

std::optional<std::string> english(std::string_view code) {
  if (!isRegionCode(code)) return std::nullopt;
  const std::string localeId = "und_" + std::string(code);
  std::array<UChar, 128> name{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getDisplayCountry(localeId.c_str(), "en_US", name.data(),
                                                static_cast<int32_t>(name.size()), &status);
  // Without a name ICU falls back to the code itself and says so.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 ||
      length >= static_cast<int32_t>(name.size())) {
    return std::nullopt;
  }
  std::string utf8(static_cast<size_t>(length) * 3, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &written, name.data(), length, &status);
  if (U_FAILURE(status) || written == 0) return std::nullopt;
  utf8.resize(static_cast<size_t>(written));
  return utf8;
}

}  // namespace morvi::CountryNames
