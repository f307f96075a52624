#include <unicode/utf8.h>

#include <array>

#include "connectors/social/substack/substack_api.h"
#include "connectors/social/substack/substack_feed_time.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http.h"

namespace morvi::substack {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  if (static_cast<size_t>(length) != text.size()) return false;
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> tag(std::string_view name, std::string_view text) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t from = start + open.size();
  const size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view inner = trimmed(text.substr(from, end - from));
  if (inner.size() >= 12 && inner.starts_with("<![CDATA[") && inner.ends_with("]]>")) {
    inner = inner.substr(9, inner.size() - 12);
  }
  std::string decoded(inner);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities{
      {{"&amp;", "&"}, {"&apos;", "'"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}}};
  for (const auto& [entity, character] : kEntities) replaceAll(decoded, entity, character);
  return std::string(trimmed(decoded));
}

std::string feed(const std::string& host, const std::stop_token& stop) {
  HTTPResponse reply;
  try {
    reply = HTTP::send({.url = "https://" + host + "/feed",
                        .headers = {{"Accept", "application/rss+xml, application/xml"}},
                        .stop = stop});
    if (reply.status < 200 || reply.status > 299) throw HTTP::failure(kName, reply);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth && error.kind() != MorviError::Kind::provider) throw;
    throw MorviError(MorviError::Kind::invalid, host + " does not serve a public feed.");
  }
  if (!isUtf8(reply.data) || reply.data.find("<rss") == std::string::npos ||
      reply.data.find("<generator>Substack</generator>") == std::string::npos) {
    throw MorviError(MorviError::Kind::invalid, host + " does not look like a Substack publication.");
  }
  return std::move(reply.data);
}

std::vector<SocialPost> feedPosts(const std::string& host, const std::stop_token& stop) {
  const std::string text = feed(host, stop);
  Days::Formatter days(Days::currentZone());
  std::vector<SocialPost> posts;
  constexpr std::string_view kItem = "<item>";
  for (size_t at = text.find(kItem); at != std::string::npos;) {
    const size_t from = at + kItem.size();
    const size_t next = text.find(kItem, from);
    const std::string_view item =
        std::string_view(text).substr(from, next == std::string::npos ? next : next - from);
    at = next;
    const std::optional<std::string> published = tag("pubDate", item);
    const std::optional<double> time = published ? feedTime(*published) : std::nullopt;
    if (!time) continue;
    posts.push_back({.at = *time,
                     .label = Social::label(tag("title", item), "Post of " + days.string(*time)),
                     .values = {{"posts", 1}}});
  }
  return posts;
}

}  // namespace morvi::substack
