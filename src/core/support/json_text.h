#pragma once

// Compact JSON text written straight from values, for documents of many thousand entries where
// building the tree first would cost several times as much. The forms match JsonCodec::dumpCompact
// of the same values except numbers, which take their shortest form that reads back the same ("12",
// not "12.0").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvi::JsonText {

// A JSON string. Invalid UTF-8 becomes U+FFFD, one for each maximal ill-formed piece, as in
// JsonCodec::dumpCompact.
void appendString(std::string& out, std::string_view text);
// The caller leaves non-finite values out: JSON has no form for them.
void appendNumber(std::string& out, double value);
void appendNumber(std::string& out, int64_t value);

// Writes one object from its constructor's "{" to its destructor's "}". Member names are plain
// ASCII constants; absent optionals and non-finite numbers are left out.
class Object {
 public:
  explicit Object(std::string& out) : out_(out) { out_.push_back('{'); }
  ~Object() { out_.push_back('}'); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Writes the member's name and answers the text to write its value to.
  std::string& member(std::string_view name);
  void text(std::string_view name, std::string_view value) { appendString(member(name), value); }
  void number(std::string_view name, double value);
  void optional(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void optional(std::string_view name, const std::optional<double>& value) {
    if (value) number(name, *value);
  }
  void optional(std::string_view name, const std::optional<int64_t>& value) {
    if (value) appendNumber(member(name), *value);
  }
  void optional(std::string_view name, const std::optional<bool>& value) {
    if (value) member(name).append(*value ? "true" : "false");
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace morvi::JsonText
