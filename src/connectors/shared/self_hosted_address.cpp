#include "connectors/shared/self_hosted_address.h"

#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"

namespace morvi::SelfHostedAddress {
namespace {

bool hasScheme(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

}  // namespace

std::string base(std::string_view text, std::string fallback) {
  std::string_view trimmed = FormFields::trimBlanks(text);
  if (!hasScheme(trimmed)) return fallback;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

void check(std::string_view text) {
  const std::string_view trimmed = FormFields::trimBlanks(text);
  if (!trimmed.empty() && !hasScheme(trimmed)) {
    throw MorviError(MorviError::Kind::invalid, "The address must start with https://.");
  }
}

}  // namespace morvi::SelfHostedAddress
