#include "core/support/http_failure.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "core/support/error_body.h"
#include "core/support/http_ascii.h"
#include "core/support/numbers.h"
#include "core/support/text.h"

namespace morvi::HTTP {
namespace {

constexpr size_t kErrorTextCharacters = 160;
constexpr double kMinimumRetryAfter = 1;
constexpr double kMaximumRetryAfter = 24 * 60 * 60;
// Reset headers name either a moment or a wait; no wait is this long, and no moment this early.
constexpr double kEarliestEpochReset = 1e9;

const std::string* textOf(const StringMap& texts, const char* key) {
  const auto it = texts.find(key);
  return it == texts.end() ? nullptr : &it->second;
}

const std::string* firstMember(const StringMap& texts, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const auto* text = textOf(texts, key)) return text;
  }
  return nullptr;
}

std::string itemsText(const std::vector<ErrorBody::Item>& items) {
  std::vector<const std::string*> texts;
  size_t bytes = 0;
  for (const ErrorBody::Item& item : items) {
    // Past the cut nothing more can show (a character is at most four bytes).
    if (bytes > kErrorTextCharacters * 4) break;
    const std::string* text = item.text ? &*item.text : firstMember(item.members, {"message", "detail", "title"});
    const auto same = [text](const std::string* seen) { return *seen == *text; };
    if (!text || text->empty() || std::any_of(texts.begin(), texts.end(), same)) continue;
    texts.push_back(text);
    bytes += text->size() + 2;
  }
  std::string joined;
  for (const auto* text : texts) joined += (joined.empty() ? "" : "; ") + *text;
  return joined;
}

std::string rawErrorText(const ErrorBody::Members& body) {
  if (body.errorObject) {
    if (const auto* text = firstMember(*body.errorObject, {"message", "detail", "error_user_msg", "code"})) return *text;
    return {};
  }
  if (body.errorText) {
    if (const auto* description = textOf(body.texts, "error_description")) return *description;
    return *body.errorText;
  }
  if (const auto* text = firstMember(body.texts, {"message", "Message", "detail"})) return *text;
  if (std::string text = body.errorsText ? *body.errorsText : itemsText(body.errorItems); !text.empty()) return text;
  if (const auto* title = textOf(body.texts, "title")) return *title;
  return {};
}

std::optional<double> headerNumber(const StringMap& headers, const char* name) {
  const auto header = headers.find(name);
  if (header == headers.end()) return std::nullopt;
  return Numbers::finite(Numbers::parseDoubleC(header->second));
}

double clamped(double seconds) { return std::clamp(seconds, kMinimumRetryAfter, kMaximumRetryAfter); }

}  // namespace

std::string errorText(std::string_view data) {
  const std::optional<ErrorBody::Members> body = ErrorBody::read(data);
  if (!body) return {};
  return Text::firstCharacters(rawErrorText(*body), kErrorTextCharacters);
}

std::optional<double> retryAfter(const StringMap& headers, double nowEpochSeconds) {
  if (headers.contains("retry-after")) {
    const auto seconds = headerNumber(headers, "retry-after");
    if (!seconds) return std::nullopt;
    return clamped(*seconds);
  }
  constexpr std::array kResetHeaders = {"x-rate-limit-reset", "x-sentry-rate-limit-reset", "x-sib-ratelimit-reset",
                                        "x-ratelimit-reset", "ratelimit-reset"};
  for (const char* name : kResetHeaders) {
    const auto reset = headerNumber(headers, name);
    if (!reset) continue;
    return clamped(*reset >= kEarliestEpochReset ? *reset - nowEpochSeconds : *reset);
  }
  return std::nullopt;
}

std::optional<double> retryAfter(const StringMap& headers) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return retryAfter(headers, std::chrono::duration<double>(now).count());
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
