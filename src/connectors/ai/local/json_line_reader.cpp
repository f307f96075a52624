#include "connectors/ai/local/json_line_reader.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/support/numbers.h"

namespace morvi::local {

// Replaces every byte of a sequence that is not UTF-8 with "?", in place. A tool may log a stray
// byte inside some text (a cut-off file name, another encoding); the counts and times the line
// reports are ASCII and stay readable. Lines are far shorter than 2 GiB (the reader drops longer
// pieces), so ICU's 32-bit positions reach every byte.
void scrubUtf8(char* text, size_t size) {
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  const auto length = static_cast<int32_t>(size);
  int32_t at = 0;
  while (at < length) {
    const int32_t begin = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) std::memset(bytes + begin, '?', static_cast<size_t>(at - begin));
  }
}

}  // namespace morvi::local

namespace morvi {

simdjson::simdjson_result<simdjson::ondemand::document> JsonLineReader::iterate(std::string_view line) {
  const size_t needed = line.size() + simdjson::SIMDJSON_PADDING;
  if (needed > capacity_) {
    // Grow by half again at least, so a file of slowly longer lines does not allocate per line.
    const size_t capacity = std::max(needed, capacity_ + capacity_ / 2);
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  std::memcpy(buffer_.get(), line.data(), line.size());
  if (!simdjson::validate_utf8(buffer_.get(), line.size())) local::scrubUtf8(buffer_.get(), line.size());
  malformed_ = false;
  return parser_.iterate(buffer_.get(), line.size(), capacity_);
}

bool JsonLineReader::finished(simdjson::ondemand::document& document) const {
  return !malformed_ && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

std::optional<double> JsonLineReader::number(simdjson::ondemand::value value) {
  simdjson::ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) {
    malformed_ = true;
    return std::nullopt;
  }
  switch (type) {
    case simdjson::ondemand::json_type::number: {
      double number = 0;
      if (value.get_double().get(number) != simdjson::SUCCESS) return std::nullopt;
      return Numbers::finite(number);
    }
    case simdjson::ondemand::json_type::boolean: {
      bool flag = false;
      if (value.get_bool().get(flag) != simdjson::SUCCESS) return std::nullopt;
      return flag ? 1.0 : 0.0;
    }
    case simdjson::ondemand::json_type::string: {
      const auto text = this->text(value);
      if (!text) return std::nullopt;
      return Numbers::finite(Numbers::parseDoubleC(*text));
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> JsonLineReader::text(simdjson::ondemand::value value) {
  std::string_view text;
  const auto error = value.get_string().get(text);
  if (error == simdjson::SUCCESS) return text;
  // Another type is simply not text; a text that does not unescape breaks the line.
  if (error != simdjson::INCORRECT_TYPE) malformed_ = true;
  return std::nullopt;
}

std::optional<simdjson::ondemand::object> JsonLineReader::object(simdjson::ondemand::value value) {
  simdjson::ondemand::object object;
  const auto error = value.get_object().get(object);
  if (error == simdjson::SUCCESS) return object;
  if (error != simdjson::INCORRECT_TYPE) malformed_ = true;
  return std::nullopt;
}

}  // namespace morvi
