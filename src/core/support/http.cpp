#include "core/support/http.h"

#include <algorithm>
#include <chrono>

#include "core/model/morvi_error.h"
#include "core/support/http_address.h"
#include "core/support/http_ascii.h"
#include "core/support/http_redirect.h"
#include "core/support/http_session.h"
#include "core/support/sent_credentials.h"
#include "core/support/numbers.h"

namespace morvi::HTTP {
namespace {

constexpr double kLongestTimeoutSeconds = 24 * 60 * 60;

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), isTokenCharacter);
}

std::string joinPairs(const QueryItems& items) {
  std::string joined;
  for (const auto& [name, value] : items) {
    if (!joined.empty()) joined += '&';
    joined += encode(name) + "=" + encode(value);
  }
  return joined;
}

// A name outside the token characters cannot be sent at all; a line break inside a value would
// end the header early and let the rest pose as headers of its own (a pasted key often ends in
// one), so line breaks and NULs are left out.
StringMap sendableHeaders(const StringMap& headers) {
  StringMap sendable;
  for (const auto& [name, value] : headers) {
    if (!isHeaderName(name)) continue;
    std::string clean = value;
    std::erase_if(clean, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    sendable[name] = std::move(clean);
  }
  return sendable;
}

// The address's own query is split as written: a token placed in it by hand is still remembered.
void rememberCredentials(const HTTPRequest& request, const HTTPAddress& address) {
  QueryItems items = request.form.value_or(QueryItems{});
  const std::string written = address.query.value_or("");
  std::string_view query = written;
  while (!query.empty()) {
    const std::string_view item = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), item.size() + 1));
    if (const size_t equals = item.find('='); equals != std::string_view::npos) {
      items.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    }
  }
  SentCredentials::rememberRequest(request.headers, items);
}

void eraseHeader(StringMap& headers, std::string_view name) {
  std::erase_if(headers, [name](const auto& entry) { return HTTPAscii::equalIgnoringCase(entry.first, name); });
}

std::chrono::milliseconds limitFor(std::optional<double> timeout) {
  const auto seconds = Numbers::finite(timeout);
  if (!seconds || *seconds <= 0) return HTTPSession::kDefaultLimit;
  const auto millis = Numbers::toInt64(std::min(*seconds, kLongestTimeoutSeconds) * 1000);
  if (!millis) return HTTPSession::kDefaultLimit;
  return std::chrono::milliseconds(std::max<int64_t>(*millis, 1));
}

// Only http and https go out, both as the caller asked and after rewriting (libcurl would guess a
// scheme for an address without one).
bool isSendable(const std::optional<HTTPAddress>& address) {
  if (!address || address->hostName().empty()) return false;
  const std::string scheme = address->schemeName();
  return scheme == "http" || scheme == "https";
}

[[noreturn]] void failNoConnection(const std::string& host) {
  throw MorviError(MorviError::Kind::network, "No connection to " + host + ".");
}

}  // namespace

std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

HTTPResponse send(const HTTPRequest& request) {
  auto address = HTTPAddress::parse(request.url);
  if (!address) throw MorviError(MorviError::Kind::invalid, "Bad address.");
  if (!request.query.empty()) {
    const std::string joined = joinPairs(request.query);
    address->query = address->query ? *address->query + "&" + joined : joined;
  }
  // Messages name the host the caller asked for, never where a rewrite or redirect led.
  const std::string host = address->hostName().empty() ? "the provider" : address->hostName();

  rememberCredentials(request, *address);
  HTTPRedirect::Hop hop{*address, request.method, std::nullopt, sendableHeaders(request.headers)};
  if (request.json) {
    hop.body = JsonCodec::dumpCompact(*request.json);
    eraseHeader(hop.headers, "content-type");
    hop.headers["Content-Type"] = "application/json";
  } else if (request.form) {
    hop.body = joinPairs(*request.form);
    eraseHeader(hop.headers, "content-type");
    hop.headers["Content-Type"] = "application/x-www-form-urlencoded";
  }

  const std::chrono::milliseconds limit = limitFor(request.timeout);
  if (!isSendable(*address)) failNoConnection(host);
  for (int redirects = 0;; ++redirects) {
    const std::string target = rewritten(hop.address.build());
    if (!isSendable(HTTPAddress::parse(target))) failNoConnection(host);
    const HTTPSession::Transfer transfer{.method = hop.method,
                                         .url = target,
                                         .headers = {hop.headers.begin(), hop.headers.end()},
                                         .body = hop.body,
                                         .limit = limit,
                                         .maxBody = request.maxBody.value_or(HTTPSession::kDefaultMaxBody)};
    HTTPSession::Result result = HTTPSession::perform(transfer, request.stop);
    if (result.outcome == HTTPSession::Outcome::failed) failNoConnection(host);
    if (result.outcome == HTTPSession::Outcome::timedOut) {
      throw MorviError(MorviError::Kind::network, host + " did not answer in time.");
    }
    if (result.outcome == HTTPSession::Outcome::notHTTP) {
      throw MorviError(MorviError::Kind::network, "No reply from the provider.");
    }
    if (result.outcome == HTTPSession::Outcome::tooLarge) {
      throw MorviError(MorviError::Kind::provider, "The provider sent a reply that is not JSON.");
    }
    const HTTPRedirect::Step step = HTTPRedirect::next(hop, result.response, request.secretHeaders);
    if (step == HTTPRedirect::Step::done) return std::move(result.response);
    if (step == HTTPRedirect::Step::refused || redirects >= HTTPRedirect::kMaxRedirects) failNoConnection(host);
  }
}

HTTPResponse call(std::string_view name, const HTTPRequest& request) {
  HTTPResponse response = send(request);
  if (response.status >= 200 && response.status <= 299) return response;
  throw failure(name, response);
}

}  // namespace morvi::HTTP
