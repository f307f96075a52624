#include "core/support/http_rewrite.h"

#include <stdlib.h>

#include <optional>

#include "core/support/http_address.h"
#include "core/support/http_ascii.h"

namespace morvi::HTTP {
namespace {

bool isLoopback(const HTTPAddress& address) {
  const std::string name = HTTPAscii::lower(address.hostName());
  if (name == "localhost" || name == "::1") return true;
  if (!name.starts_with("127.")) return false;
  return name.find_first_not_of("0123456789.") == std::string::npos;
}

std::optional<std::string> build(const HTTPAddress& address, const std::string& base, bool hostAsSegment) {
  const auto baseAddress = HTTPAddress::parse(base);
  if (!baseAddress) return std::nullopt;
  HTTPAddress result = address;
  result.scheme = baseAddress->scheme;
  result.host = baseAddress->host;
  result.port = baseAddress->port;
  if (!result.host) result.userInfo.reset();
  if (hostAsSegment) {
    result.path = baseAddress->path + "/" + address.hostName() + (address.path.empty() ? "/" : address.path);
  } else {
    result.path = baseAddress->path + address.path;
  }
  // Without a host, a path starting with "//" would read back as an authority: such an address
  // cannot be built.
  if (!result.host && result.path.starts_with("//")) return std::nullopt;
  return result.build();
}

}  // namespace

RewriteTable parseRewrites(std::string_view setting) {
  RewriteTable table;
  size_t start = 0;
  while (start <= setting.size()) {
    const size_t comma = setting.find(',', start);
    const size_t end = comma == std::string_view::npos ? setting.size() : comma;
    std::string_view piece = setting.substr(start, end - start);
    start = end + 1;
    const size_t first = piece.find_first_not_of('=');
    if (first == std::string_view::npos) continue;
    piece.remove_prefix(first);
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos || equals + 1 == piece.size()) continue;
    table[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
  }
  return table;
}

const RewriteTable& rewrites() {
  static const RewriteTable table = [] {
    const char* setting = getenv("MORVI_HTTP_REWRITE");
    return parseRewrites(setting == nullptr ? "" : setting);
  }();
  return table;
}

std::string rewritten(std::string_view url, const RewriteTable& table) {
  const auto address = HTTPAddress::parse(url);
  if (!address || !address->host || table.empty()) return std::string(url);
  if (const auto entry = table.find(*address->host); entry != table.end()) {
    return build(*address, entry->second, false).value_or(std::string(url));
  }
  if (const auto any = table.find(std::string(kAnyHost)); any != table.end() && !isLoopback(*address)) {
    return build(*address, any->second, true).value_or(std::string(url));
  }
  return std::string(url);
}

std::string rewritten(std::string_view url) { return rewritten(url, rewrites()); }

}  // namespace morvi::HTTP
