#include "core/support/der.h"

namespace morvi {
namespace {

// The element at the offset when it carries the tag.
std::optional<DerElement> taggedElement(std::string_view bytes, size_t at, uint8_t tag) {
  const auto element = derElement(bytes, at);
  if (!element || element->tag != tag) return std::nullopt;
  return element;
}

}  // namespace

std::optional<DerElement> derElement(std::string_view bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  const auto tag = static_cast<uint8_t>(bytes[at]);
  const auto first = static_cast<uint8_t>(bytes[at + 1]);
  size_t length = 0;
  size_t start = at + 2;
  if (first >= 0x80) {
    const size_t count = first - 0x80u;
    if (count < 1 || count > 4 || bytes.size() - start < count) return std::nullopt;
    for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(bytes[start + i]);
    start += count;
  } else {
    length = first;
  }
  if (bytes.size() - start < length) return std::nullopt;
  return DerElement{.tag = tag, .start = start, .end = start + length};
}

std::optional<std::string_view> pkcs8PrivateKey(std::string_view bytes) {
  const auto outer = taggedElement(bytes, 0, 0x30);
  const auto version = outer ? taggedElement(bytes, outer->start, 0x02) : std::nullopt;
  const auto algorithm = version ? taggedElement(bytes, version->end, 0x30) : std::nullopt;
  const auto key = algorithm ? taggedElement(bytes, algorithm->end, 0x04) : std::nullopt;
  if (!key) return std::nullopt;
  return bytes.substr(key->start, key->end - key->start);
}

}  // namespace morvi
