#pragma once

// Strict decoding and careful encoding of the program's JSON forms.
//
// Typed values decode strictly: a missing required key, a wrong JSON type or an unknown
// enumeration text throws DecodeError, and the reader of the enclosing document decides what to
// skip. Optional keys may be missing or null. Encoders write absent optionals not at all (never
// null), and a non-finite number counts as absent.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvi {

using Json = nlohmann::json;                // objects keep keys sorted: the stored files' form
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order: fixed key orders

using StringMap = std::map<std::string, std::string>;

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace JsonCodec {

// The deepest nesting of arrays and objects accepted from any text. Copying, comparing and
// writing a JSON value recurse once per level, so a value nested far deeper (a hostile reply or
// bridge message) would overflow the stack wherever it is used; refusing it at the parser keeps
// every later walk shallow.
inline constexpr int kMaxDepth = 512;

// What a parsed text may become, in units of one JSON value (16 bytes): an array's block 2 and
// each of its slots 2 (growth leaves room spare), an object's block 4 and each member 6 (node, key
// and value), a text value 3 for its block, and a text longer than 15 bytes one more for each 16.
// A reply is capped in bytes, but a few bytes can become far more (`"",` is three bytes and about
// 80 parsed), so the cap alone let a 64 MB reply grow to a gigabyte. This keeps any text to about
// 130 MB parsed while leaving room for about 15 MB of ordinary replies (rows of a few members).
inline constexpr size_t kMaxWeight = 8'000'000;

// Parses text without exceptions; none when it is not JSON or exceedsLimits.
std::optional<Json> parse(std::string_view text);

// True when the text's arrays and objects nest deeper than kMaxDepth or it would weigh more than
// kMaxWeight parsed (brackets and separators inside strings do not count). A cheap scan that
// builds nothing.
bool exceedsLimits(std::string_view text);

// The object itself, or DecodeError when the value is not an object.
const Json& requireObject(const Json& value, std::string_view what);

std::string requireString(const Json& object, const char* key);
double requireNumber(const Json& object, const char* key);  // a non-finite value is refused
bool requireBool(const Json& object, const char* key);
int64_t requireInteger(const Json& object, const char* key);  // whole numbers only
StringMap requireStringMap(const Json& object, const char* key);

// Missing or null → none; present with another type → DecodeError.
std::optional<std::string> optionalString(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
std::optional<int64_t> optionalInteger(const Json& object, const char* key);

// A JSON value as a string map; none when it is not an object of strings.
std::optional<StringMap> asStringMap(const Json& value);

// Writers that leave absent or non-finite values out.
void putOptional(OrderedJson& object, const char* key, const std::optional<double>& value);
void putOptional(OrderedJson& object, const char* key, const std::optional<std::string>& value);
void putOptional(OrderedJson& object, const char* key, const std::optional<bool>& value);
void putOptional(OrderedJson& object, const char* key, const std::optional<int64_t>& value);
// A required double: written only when finite (a non-finite value is absent, never null).
void putNumber(OrderedJson& object, const char* key, double value);

// The stored files' form: sorted keys, indented, UTF-8 (invalid bytes replaced).
std::string dumpStored(const Json& value);
std::string dumpStored(const OrderedJson& value);
// Compact form (no added whitespace), keys in the value's own order.
std::string dumpCompact(const Json& value);
std::string dumpCompact(const OrderedJson& value);

// True when the value holds a non-finite number anywhere (such a document is never written).
bool containsNonFinite(const Json& value);
bool containsNonFinite(const OrderedJson& value);

}  // namespace JsonCodec
}  // namespace morvi
