#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/system_info.h"
#include "core/support/json_codec.h"

// The support form's back end: checks a message the user wrote, attaches the technical details
// the user allowed, posts it to the maker's support endpoint and returns the ticket it assigns.
namespace morvi::HelpDesk {

inline constexpr std::array<std::string_view, 3> topics{"question", "bug", "idea"};
// The longest message, in user-perceived characters.
inline constexpr size_t maxMessage = 5000;
inline constexpr std::string_view arch = SystemInfo::arch;
// Where users may write when the form cannot reach the endpoint.
inline constexpr std::string_view fallbackAddress = "support@" MORVI_MAKER_HOST;

// "https://<maker's host>/api/support".
std::string supportURL();

// The running system as the details name it: the distribution and the kernel's version.
struct System {
  std::string distribution;  // PRETTY_NAME, "Debian GNU/Linux 12 (bookworm)"
  std::optional<SystemInfo::KernelVersion> kernel;

  static System current();
};

// The technical details the user may attach.
struct Meta {
  std::string appVersion;
  // The distribution, then ", kernel " and the kernel's major.minor, and ".patch" only when the
  // patch number is 1 or more: "Debian GNU/Linux 12 (bookworm), kernel 6.1".
  std::string os;
  std::string arch;
  std::vector<std::string> sources;  // known provider ids, distinct, ascending
  int64_t displays = 0;
  std::string locale;  // the locale identifier up to its first "@"

  // Every member, under the field's name.
  Json toJson() const;
  // Every member is required; throws DecodeError.
  static Meta fromJson(const Json& json);

  bool operator==(const Meta&) const = default;
};

// Builds the details; `providers` holds the ids of the connected sources in any order, repeats
// allowed. Never throws.
Meta meta(const std::string& appVersion, const std::vector<std::string>& providers, int64_t displays,
          const System& os, std::string_view locale);

// Checks and posts one message (20 s limit); returns the ticket, cut to 40 characters. The e-mail
// address and the message are trimmed of white space first; `topic` must be one of `topics`
// exactly. Throws MorviError: invalid for a refused address, topic, message, or a 400 reply;
// network when the message cannot be delivered; rateLimited for a 429 reply; provider for any
// other answer without a ticket.
std::string send(std::string_view email, std::string_view topic, std::string_view message,
                 const std::optional<Meta>& meta);

}  // namespace morvi::HelpDesk
