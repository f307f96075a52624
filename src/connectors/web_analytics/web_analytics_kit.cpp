/*
 * Both functions parse with HTTPAddress and answer a failed parse with nullopt, so callers have
 * one absence to handle.
 */
#include "connectors/web_analytics/web_analytics_kit.h"

#include "core/support/http_address.h"

namespace morvi::WebAnalyticsKit {

std::optional<std::string> pagePath(std::string_view address) {
  const auto parsed = HTTPAddress::parse(address);
  if (!parsed) return std::nullopt;
  return parsed->path.empty() ? "/" : parsed->path;
}

std::optional<std::string> hostOf(std::string_view address) {
  const auto parsed = HTTPAddress::parse(address);
  // A host can be present yet read as empty, which counts as none.
  if (!parsed || !parsed->host || parsed->hostName().empty()) return std::nullopt;
  return parsed->hostName();
}

}  // namespace morvi::WebAnalyticsKit
