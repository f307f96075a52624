/*
 * Sends one support message and turns the reply into a ticket or a MorviError the user can be
 * shown. send() trims the address and the message, passes them through check() and builds the JSON
 * body only afterwards, so refused input never causes a request. The technical details are made
 * separately: a caller builds a Meta with meta(), from System::current() or any other System, and
 * hands it to send() or leaves it out. No state is kept between calls.
 */
#include "core/services/help_desk.h"

#include <algorithm>

#include "core/model/morvi_error.h"
#include "core/services/known_providers.h"
#include "core/support/white_space.h"
#include "core/support/http.h"
#include "core/support/json_access.h"
#include "core/support/text.h"

namespace morvi::HelpDesk {
namespace {

using Kind = MorviError::Kind;

// The address limit refuses input, while the ticket and detail limits only shorten what the
// endpoint answered.
constexpr size_t kMaxEmail = 254;
constexpr size_t kMaxTicket = 40;
constexpr size_t kMaxDetail = 300;

// One "@" with text before it, and after it a domain holding a "." with text on both sides; no
// white space anywhere.
bool looksLikeEmail(std::string_view email) {
  const size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
    return false;
  if (WhiteSpace::contains(email)) return false;
  const std::string_view domain = email.substr(at + 1);
  // One dot with text on both sides is enough, so the search goes on past a dot at the edge: in
  // ".b.c" the dot at 0 fails and the one at 2 passes, while "org." has only a dot at its end and
  // is refused.
  for (size_t dot = domain.find('.'); dot != std::string_view::npos; dot = domain.find('.', dot + 1)) {
    if (dot > 0 && dot + 1 < domain.size()) return true;
  }
  return false;
}

std::string osText(const System& os) {
  if (!os.kernel) return os.distribution;
  std::string text = os.distribution + ", kernel " + std::to_string(os.kernel->major) + "." +
                     std::to_string(os.kernel->minor);
  // A release without a patch number is also parsed as patch 0, so 0 is left out: 6.1.0 reads
  // "6.1" and 5.15.3 reads "5.15.3".
  if (os.kernel->patch >= 1) text += "." + std::to_string(os.kernel->patch);
  return text;
}

// A missing key and a value of another type fail alike, and a single item that is not a string
// rejects the whole list. An empty array is accepted.
std::vector<std::string> requireStrings(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array())
    throw DecodeError("key \"" + std::string(key) + "\": not an array");
  std::vector<std::string> values;
  for (const Json& item : *found) {
    if (!item.is_string()) throw DecodeError("key \"" + std::string(key) + "\": not an array of strings");
    values.push_back(item.get<std::string>());
  }
  return values;
}

// Stops at the first problem, in the order address, topic, message, so the user sees one error at
// a time. It expects trimmed text: a message of nothing but spaces is caught by the empty test
// only because send() has trimmed it.
void check(std::string_view email, std::string_view topic, std::string_view message) {
  if (Text::characterCount(email) > kMaxEmail || !looksLikeEmail(email)) {
    throw MorviError(Kind::invalid, "Enter the email address we should reply to.");
  }
  if (std::find(topics.begin(), topics.end(), topic) == topics.end()) {
    throw MorviError(Kind::invalid, "Choose a topic.");
  }
  if (message.empty()) throw MorviError(Kind::invalid, "Write a message first.");
  if (Text::characterCount(message) > maxMessage) {
    throw MorviError(Kind::invalid,
                     "The message is too long. Keep it under " + std::to_string(maxMessage) + " characters.");
  }
}

}  // namespace

// The address is joined from adjacent literals at compile time, so MORVI_MAKER_HOST must be
// defined as a string literal.
std::string supportURL() {
  return "https://" MORVI_MAKER_HOST "/api/support";
}

System System::current() {
  return {SystemInfo::distribution(), SystemInfo::kernel()};
}

Json Meta::toJson() const {
  return Json{{"appVersion", appVersion}, {"os", os},        {"arch", arch}, {"sources", sources},
              {"displays", displays},     {"locale", locale}};
}

// Reads back what toJson() writes; the key names in the two must stay the same, or a stored object
// can no longer be decoded.
Meta Meta::fromJson(const Json& json) {
  JsonCodec::requireObject(json, "support details");
  Meta meta;
  meta.appVersion = JsonCodec::requireString(json, "appVersion");
  meta.os = JsonCodec::requireString(json, "os");
  meta.arch = JsonCodec::requireString(json, "arch");
  meta.sources = requireStrings(json, "sources");
  meta.displays = JsonCodec::requireInteger(json, "displays");
  meta.locale = JsonCodec::requireString(json, "locale");
  return meta;
}

Meta meta(const std::string& appVersion, const std::vector<std::string>& providers, int64_t displays,
          const System& os, std::string_view locale) {
  Meta meta;
  meta.appVersion = appVersion;
  meta.os = osText(os);
  meta.arch = arch;
  meta.sources = knownProviderIds(providers);
  meta.displays = displays;
  // Without an "@", find() gives npos and substr() keeps the whole identifier; "de_DE@euro"
  // becomes "de_DE".
  meta.locale = locale.substr(0, locale.find('@'));
  return meta;
}

std::string send(std::string_view email, std::string_view topic, std::string_view message,
                 const std::optional<Meta>& meta) {
  const std::string_view address = WhiteSpace::trim(email);
  const std::string_view text = WhiteSpace::trim(message);
  check(address, topic, text);

  Json body{{"email", std::string(address)},
            {"topic", std::string(topic)},
            {"message", std::string(text)},
            {"source", "app"}};
  // Without details the "meta" key is absent from the body rather than null.
  if (meta) body["meta"] = meta->toJson();

  HTTPResponse response;
  try {
    response = HTTP::send({.method = "POST", .url = supportURL(), .json = std::move(body), .timeout = 20});
  } catch (const MorviError&) {
    // The client's own message names the host; the user only needs to know it did not go out.
    throw MorviError(Kind::network, "The message could not be sent. Check your connection and try again.");
  }

  const auto parsed = JsonCodec::parse(response.data);
  // A body that is not JSON, or is JSON but not an object, becomes an empty object, so the lookups
  // below find nothing and the status alone decides the error.
  const Json reply = parsed && parsed->is_object() ? *parsed : Json::object();
  if (response.status == 200) {
    // A 200 without a ticket is no success: it falls through, matches neither 429 nor 400, and
    // ends in the provider error at the bottom.
    if (const auto ticket = JsonAccess::string(reply, "ticket"); ticket && !ticket->empty()) {
      return Text::firstCharacters(*ticket, kMaxTicket);
    }
  }
  // The endpoint's own explanation replaces the built-in wording for 429 and 400 only; for other
  // answers the user sees just the status number.
  const std::string detail =
      Text::firstCharacters(JsonAccess::string(reply, "error").value_or(""), kMaxDetail);
  if (response.status == 429) {
    throw MorviError(
        Kind::rateLimited,
        detail.empty() ? "Too many messages in a short time. Wait a few minutes and try again." : detail);
  }
  if (response.status == 400) {
    throw MorviError(
        Kind::invalid,
        detail.empty() ? "The message was not accepted. Check the email address and try again." : detail);
  }
  throw MorviError(Kind::provider, "Support did not answer (" + std::to_string(response.status) +
                                       "). Try again in a moment.");
}

}  // namespace morvi::HelpDesk
