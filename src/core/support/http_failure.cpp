#include "core/support/http_failure.h"

#include <algorithm>

#include "core/support/http_ascii.h"
#include "core/support/json_codec.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::HTTP {
namespace {

constexpr size_t kErrorTextCharacters = 160;
constexpr double kMinimumRetryAfter = 1;
constexpr double kMaximumRetryAfter = 24 * 60 * 60;

const std::string* textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::string rawErrorText(const Json& body) {
  const auto error = body.find("error");
  if (error != body.end() && error->is_object()) {
    if (const auto* message = textMember(*error, "message")) return *message;
    if (const auto* code = textMember(*error, "code")) return *code;
    return {};
  }
  if (error != body.end() && error->is_string()) {
    if (const auto* description = textMember(body, "error_description")) return *description;
    return error->get<std::string>();
  }
  if (const auto* message = textMember(body, "message")) return *message;
  if (const auto* message = textMember(body, "Message")) return *message;
  return {};
}

}  // namespace

std::string errorText(std::string_view data) {
  const auto body = JsonCodec::parse(data);
  if (!body || !body->is_object()) return {};
  return Text::firstCharacters(rawErrorText(*body), kErrorTextCharacters);
}

std::optional<double> retryAfter(const StringMap& headers) {
  const auto header = headers.find("retry-after");
  if (header == headers.end()) return std::nullopt;
  const auto seconds = Numbers::finite(Numbers::parseDoubleC(header->second));
  if (!seconds) return std::nullopt;
  return std::clamp(*seconds, kMinimumRetryAfter, kMaximumRetryAfter);
}

MorviError failure(std::string_view name, const HTTPResponse& response) {
  const std::string text = errorText(response.data);
  const std::string lower = HTTPAscii::lower(text);
  const bool quota = lower.find("quota") != std::string::npos;
  const int status = response.status;
  if (status == 429 || lower.find("rate_limit") != std::string::npos || (quota && status == 403)) {
    return MorviError(MorviError::Kind::rateLimited, std::string(name) + " is rate limiting requests.",
                      retryAfter(response.headers));
  }
  const std::string ending = text.empty() ? "." : ": " + text;
  const bool refused = quota ? status == 401 : (status == 401 || status == 403);
  if (refused) {
    return MorviError(MorviError::Kind::auth, std::string(name) + " refused the credentials" + ending);
  }
  return MorviError(MorviError::Kind::provider, std::string(name) + " answered " + std::to_string(status) + ending);
}

}  // namespace morvi::HTTP
