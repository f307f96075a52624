#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvi {

// The one error the core throws for everything a user may see. `what()` is the message: a
// complete English sentence ready to show.
class MorviError : public std::runtime_error {
 public:
  enum class Kind { auth, rateLimited, network, provider, invalid };

  MorviError(Kind kind, std::string message, std::optional<double> retryAfter = std::nullopt);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // Seconds the provider asks to wait before the next request; only for rateLimited.
  std::optional<double> retryAfter() const { return retryAfter_; }

  static std::string_view kindName(Kind kind);
  // Exact raw value ("rateLimited"); any other text gives none.
  static std::optional<Kind> kindFromName(std::string_view name);

 private:
  Kind kind_;
  std::string message_;
  std::optional<double> retryAfter_;
};

}  // namespace morvi
