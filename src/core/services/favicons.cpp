#include "core/services/favicons.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>

#include "core/support/crypto.h"
#include "core/support/files.h"
#include "core/support/http.h"
#include "core/support/http_address.h"
#include "core/support/http_ascii.h"
#include "core/support/paths.h"
#include "core/support/white_space.h"

namespace morvi::Favicons {
namespace {

constexpr size_t kPageBytes = 300'000;
constexpr size_t kPageUnits = 200'000;  // UTF-16 code units
constexpr size_t kSniffBytes = 300;
constexpr size_t kSignatureBytes = 12;
constexpr size_t kMaxTries = 4;
constexpr int64_t kLargestSize = 256;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first `limit` bytes as UTF-8 text, none when they are not UTF-8. A character that the limit
// cuts in two is left out rather than failing the whole text: a valid page or SVG must not be
// refused because its 300th byte falls inside a character.
std::optional<std::string_view> utf8Prefix(std::string_view data, size_t limit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  auto length = static_cast<int32_t>(std::min(data.size(), limit));
  if (data.size() > limit) U8_TRUNCATE_IF_INCOMPLETE(bytes, 0, length);
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return std::nullopt;
  }
  return data.substr(0, static_cast<size_t>(length));
}

// The leading part of UTF-8 text that holds at most `units` UTF-16 code units.
std::string_view firstUtf16Units(std::string_view text, size_t units) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation bytes add nothing
    count += byte >= 0xF0 ? 2 : 1;        // characters beyond U+FFFF take a surrogate pair
    if (count > units) return text.substr(0, at);
  }
  return text;
}

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A byte that may continue a word: an ASCII letter, digit or "_", or any byte of a non-ASCII
// character (letters, as far as a tag name is concerned).
bool isWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (HTTPAscii::equalIgnoringCase(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

// Every "<link" tag (name in any case, ending at a non-word character) up to its first ">", in
// document order. One pass: each search resumes after the previous tag, and a tag without a ">"
// means no later tag can close either.
std::vector<std::string_view> linkTags(std::string_view text) {
  static constexpr std::string_view kOpen = "<link";
  std::vector<std::string_view> tags;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const size_t after = at + kOpen.size();
    if (after >= text.size() || !HTTPAscii::equalIgnoringCase(text.substr(at, kOpen.size()), kOpen) ||
        isWordByte(text[after])) {
      ++at;
      continue;
    }
    const size_t close = text.find('>', after);
    if (close == std::string_view::npos) break;
    tags.push_back(text.substr(at, close - at + 1));
    at = close + 1;
  }
  return tags;
}

// The first value of `name` written as name = "value" or name = 'value' (name in any case, blanks
// around "=" allowed). Unquoted and empty values do not count. The name may end a longer name.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  for (size_t at = findIgnoringCase(tag, name, 0); at != std::string_view::npos;
       at = findIgnoringCase(tag, name, at + 1)) {
    size_t next = at + name.size();
    while (next < tag.size() && isAsciiSpace(tag[next])) ++next;
    if (next >= tag.size() || tag[next] != '=') continue;
    ++next;
    while (next < tag.size() && isAsciiSpace(tag[next])) ++next;
    if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\'')) continue;
    ++next;
    const size_t end = tag.find_first_of("\"'", next);
    if (end == std::string_view::npos || end == next) continue;
    return tag.substr(next, end - next);
  }
  return std::nullopt;
}

// A whole decimal integer with an optional sign ("32", "+16", "-4"); none otherwise.
std::optional<int64_t> parseInteger(std::string_view text) {
  const bool plus = startsWith(text, "+");
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The bonus of a "sizes" value: a quarter of its first number, counting no more than 256.
int64_t sizeBonus(std::string_view sizes) {
  const std::string lower = HTTPAscii::lower(sizes);
  size_t start = 0;
  while (start < lower.size() && lower[start] == 'x') ++start;
  if (start == lower.size()) return 0;
  const size_t end = lower.find('x', start);
  const auto size =
      parseInteger(std::string_view(lower).substr(start, end == std::string::npos ? end : end - start));
  return size ? std::min(*size, kLargestSize) / 4 : 0;
}

struct Candidate {
  int64_t score;
  std::string address;
};

std::optional<Candidate> candidate(std::string_view tag, const HTTPAddress& base) {
  const auto rel = attribute(tag, "rel");
  if (!rel) return std::nullopt;
  const std::string relation = HTTPAscii::lower(*rel);
  if (relation.find("icon") == std::string::npos) return std::nullopt;
  const auto href = attribute(tag, "href");
  if (!href || startsWith(*href, "data:")) return std::nullopt;
  const auto reference = HTTPAddress::parse(*href);
  if (!reference) return std::nullopt;
  const HTTPAddress resolved = base.resolve(*reference);
  if (resolved.scheme != "https") return std::nullopt;

  int64_t score = relation.find("apple-touch") != std::string::npos ? 60 : 30;
  if (const auto sizes = attribute(tag, "sizes")) score += sizeBonus(*sizes);
  const std::string lowerHref = HTTPAscii::lower(*href);
  if (endsWith(lowerHref, ".svg")) score += 20;
  if (endsWith(lowerHref, ".ico")) score -= 10;
  return Candidate{score, resolved.build()};
}

std::string header(const HTTPResponse& response, const std::string& name) {
  const auto found = response.headers.find(name);
  return found == response.headers.end() ? std::string() : found->second;
}

// The icon a reply carries: status 200, a size inside the window and an image body. Gives the
// extension.
std::optional<std::string> acceptedIcon(const HTTPResponse& response) {
  if (response.status != 200 || response.data.size() < kMinBytes || response.data.size() > kMaxBytes) {
    return std::nullopt;
  }
  return looksLikeImage(response.data, header(response, "content-type"));
}

std::optional<HTTPResponse> get(HTTPRequest request) {
  try {
    return HTTP::send(request);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> store(std::string_view key, std::string_view extension, std::string_view body) {
  const std::string name = fileName(key, extension);
  if (!Files::writeAtomically(folder() / name, body)) return std::nullopt;
  return name;
}

}  // namespace

std::filesystem::path folder() {
  return Paths::root() / "favicons";
}

std::optional<std::string> host(std::optional<std::string_view> site) {
  if (!site) return std::nullopt;
  std::string text = HTTPAscii::lower(WhiteSpace::trim(*site));
  if (text.empty()) return std::nullopt;
  static constexpr std::string_view kSearchProperty = "sc-domain:";
  for (size_t at = text.find(kSearchProperty); at != std::string::npos; at = text.find(kSearchProperty, at)) {
    text.erase(at, kSearchProperty.size());
  }
  if (text.find("://") == std::string::npos) text = "https://" + text;
  const auto address = HTTPAddress::parse(text);
  if (!address || !address->host) return std::nullopt;
  const std::string name = address->hostName();
  const bool allowed = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!allowed || name.find('.') == std::string::npos) return std::nullopt;
  return name;
}

std::string fileName(std::string_view key, std::string_view extension) {
  const auto digest = Crypto::sha256(key);
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string name;
  for (size_t i = 0; i < 8; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0x0F];
  }
  name += '.';
  name += extension;
  return name;
}

std::optional<std::string> looksLikeImage(std::string_view data, std::string_view type) {
  const std::string_view head = data.substr(0, kSignatureBytes);
  if (startsWith(head, "\x89PNG")) return "png";
  if (startsWith(head, std::string_view("\x00\x00\x01\x00", 4))) return "ico";
  if (startsWith(head, "\xFF\xD8")) return "jpg";
  if (startsWith(head, "RIFF") && data.size() > kSignatureBytes && head.substr(8, 4) == "WEBP") return "webp";
  if (startsWith(head, "GIF")) return "gif";
  if (type.find("svg") != std::string_view::npos) return "svg";
  const auto text = utf8Prefix(data, kSniffBytes);
  if (text && text->find("<svg") != std::string_view::npos) return "svg";
  return std::nullopt;
}

std::vector<std::string> candidates(std::string_view html, std::string_view base) {
  const auto baseAddress = HTTPAddress::parse(base);
  if (!baseAddress) return {};
  std::vector<Candidate> kept;
  for (const std::string_view tag : linkTags(firstUtf16Units(html, kPageUnits))) {
    if (auto found = candidate(tag, *baseAddress)) kept.push_back(std::move(*found));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<std::string> addresses;
  addresses.reserve(kept.size());
  for (auto& item : kept) addresses.push_back(std::move(item.address));
  return addresses;
}

std::optional<std::string> fetch(const std::string& host) {
  const std::string site = "https://" + host + "/";
  if (!HTTPAddress::parse(site)) return std::nullopt;

  std::vector<std::string> tries;
  if (const auto page = get({.url = site, .headers = {{"Accept", "text/html"}}});
      page && page->status == 200) {
    if (const auto text = utf8Prefix(page->data, kPageBytes)) tries = candidates(*text, site);
  }
  tries.push_back(site + "favicon.ico");
  tries.resize(std::min(tries.size(), kMaxTries));

  for (const auto& address : tries) {
    const auto response = get({.url = address});
    if (!response) continue;
    const auto extension = acceptedIcon(*response);
    // The first good icon decides: a failure to store it ends the search.
    if (extension) return store(host, *extension, response->data);
  }
  return std::nullopt;
}

std::optional<std::string> download(const std::string& url, const std::string& key) {
  if (!startsWith(url, "https://")) return std::nullopt;
  const auto response = get({.url = url});
  if (!response) return std::nullopt;
  const auto extension = acceptedIcon(*response);
  if (!extension) return std::nullopt;
  return store(key, *extension, response->data);
}

}  // namespace morvi::Favicons
