#pragma once

#include <map>
#include <string>
#include <string_view>

namespace morvi::HTTP {

// Host rewriting, a development aid: every request to a listed host goes to another base address
// (a local mock server) without touching any connector.
//
// MORVI_HTTP_REWRITE holds pieces separated by ",", each a host, "=" and a base address:
//   api.stripe.com=http://127.0.0.1:8080/mock,api.github.com=http://127.0.0.1:8081
// A request to a listed host (exact, case-sensitive) takes the scheme, host and port of the base,
// and the base's path goes in front of its own path: https://api.stripe.com/v1/x?y=1 becomes
// http://127.0.0.1:8080/mock/v1/x?y=1.
//
// The host "*" stands for every host without an entry of its own, except loopback hosts (which
// already point at this machine). Because one mock server then answers for many hosts, the real
// host becomes the first path segment: with *=http://127.0.0.1:8080, https://api.stripe.com/v1/x?y=1
// goes to http://127.0.0.1:8080/api.stripe.com/v1/x?y=1 (port dropped, query kept byte for byte).
using RewriteTable = std::map<std::string, std::string>;

inline constexpr std::string_view kAnyHost = "*";

// The table a setting describes. Empty pieces, pieces without a host or without a base are
// ignored; leading "=" of a piece are skipped; the base is everything after the first "=" (it may
// hold more "="); a later piece for the same host wins; nothing is trimmed.
RewriteTable parseRewrites(std::string_view setting);

// The process's table, read from MORVI_HTTP_REWRITE once, at first use.
const RewriteTable& rewrites();

// The address after rewriting; unchanged when its host is not listed or an address does not parse.
std::string rewritten(std::string_view url, const RewriteTable& table);
std::string rewritten(std::string_view url);

}  // namespace morvi::HTTP
