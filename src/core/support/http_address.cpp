#include "core/support/http_address.h"

#include <charconv>

#include "core/support/http_ascii.h"

namespace morvi {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that can never appear in an address on the wire.
bool isAllowedByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return c != '"' && c != '<' && c != '>' && c != '\\';
}

bool escapesWellFormed(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
  }
  return true;
}

bool isSchemeText(std::string_view text) {
  if (text.empty() || !isAlpha(text.front())) return false;
  for (const char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Registered names: unreserved characters, escapes and sub-delimiters.
bool isRegName(std::string_view host) {
  for (const char c : host) {
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~%!$&'()*+,;=").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool isIpLiteralBody(std::string_view body) {
  if (body.empty()) return false;
  for (const char c : body) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

bool isPort(std::string_view port) {
  if (port.size() > 5) return false;
  for (const char c : port) {
    if (!isDigit(c)) return false;
  }
  int value = 0;
  std::from_chars(port.data(), port.data() + port.size(), value);
  return value <= 65535;
}

void removeLastSegment(std::string& output) {
  const size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      removeLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      removeLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t next = input.find('/', input.front() == '/' ? 1 : 0);
      const size_t length = next == std::string_view::npos ? input.size() : next;
      output.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  return output;
}

}  // namespace

std::optional<HTTPAddress> HTTPAddress::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!isAllowedByte(c)) return std::nullopt;
  }
  if (!escapesWellFormed(text)) return std::nullopt;

  HTTPAddress address;
  std::string_view rest = text;
  const size_t colon = rest.find(':');
  const size_t delimiter = rest.find_first_of("/?#");
  if (colon != std::string_view::npos && colon < delimiter && isSchemeText(rest.substr(0, colon))) {
    address.scheme = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    address.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    address.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      address.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    if (authority.starts_with('[')) {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos || !isIpLiteralBody(authority.substr(1, close - 1))) return std::nullopt;
      host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else {
      if (const size_t portColon = authority.find(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
      }
      if (!isRegName(host)) return std::nullopt;
    }
    if (port) {
      if (!isPort(*port)) return std::nullopt;
      address.port = std::string(*port);
    }
    address.host = std::string(host);
  }
  address.path = std::string(rest);
  return address;
}

std::string HTTPAddress::build() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (host) {
    out += "//";
    if (userInfo) out += *userInfo + "@";
    out += *host;
    if (port) out += ":" + *port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string HTTPAddress::hostName() const {
  if (!host) return {};
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') return host->substr(1, host->size() - 2);
  return *host;
}

std::optional<int> HTTPAddress::effectivePort() const {
  if (port && !port->empty()) {
    int value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    return value;
  }
  const std::string name = schemeName();
  if (name == "http") return 80;
  if (name == "https") return 443;
  return std::nullopt;
}

std::string HTTPAddress::schemeName() const {
  return HTTPAscii::lower(scheme.value_or(""));
}

HTTPAddress HTTPAddress::resolve(const HTTPAddress& reference) const {
  HTTPAddress target;
  if (reference.scheme) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  target.scheme = scheme;
  if (reference.host) {
    target.userInfo = reference.userInfo;
    target.host = reference.host;
    target.port = reference.port;
    target.path = removeDotSegments(reference.path);
    target.query = reference.query;
  } else {
    target.userInfo = userInfo;
    target.host = host;
    target.port = port;
    if (reference.path.empty()) {
      target.path = path;
      target.query = reference.query ? reference.query : query;
    } else {
      if (reference.path.front() == '/') {
        target.path = removeDotSegments(reference.path);
      } else if (host && path.empty()) {
        target.path = removeDotSegments("/" + reference.path);
      } else {
        const size_t slash = path.rfind('/');
        const std::string merged =
            (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + reference.path;
        target.path = removeDotSegments(merged);
      }
      target.query = reference.query;
    }
  }
  target.fragment = reference.fragment;
  return target;
}

}  // namespace morvi
