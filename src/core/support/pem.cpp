#include "core/support/pem.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

#include "core/support/crypto.h"

namespace morvi {
namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END";

std::string withLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text without any Unicode white-space character; ill-formed bytes stay (and then fail base64).
std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
  int32_t index = 0;
  while (index < size) {
    const int32_t begin = index;
    UChar32 c = 0;
    U8_NEXT(data, index, size, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    out.append(text.substr(static_cast<size_t>(begin), static_cast<size_t>(index - begin)));
  }
  return out;
}

}  // namespace

std::optional<PemBlock> pemBlock(std::string_view pasted) {
  const std::string text = withLineFeeds(pasted);
  const std::string_view view(text);
  std::string label;
  std::string_view body = view;
  const size_t begin = view.find(kBegin);
  if (begin != std::string_view::npos) {
    const size_t labelStart = begin + kBegin.size();
    const size_t closing = view.find(kDashes, labelStart);
    if (closing != std::string_view::npos) {
      label = std::string(view.substr(labelStart, closing - labelStart));
      const size_t bodyStart = closing + kDashes.size();
      const size_t end = view.find(kEnd, bodyStart);
      body = view.substr(bodyStart, end == std::string_view::npos ? std::string_view::npos : end - bodyStart);
    }
  }
  const std::string compact = withoutWhiteSpace(body);
  if (compact.empty()) return std::nullopt;
  auto der = Crypto::base64Decode(compact);
  if (!der) return std::nullopt;
  return PemBlock{.label = std::move(label), .der = std::move(*der)};
}

std::string pemArmour(std::string_view label, std::string_view der) {
  const std::string name(label);
  return std::string(kBegin) + name + std::string(kDashes) + "\n" + Crypto::base64(der) + "\n" +
         std::string(kEnd) + " " + name + std::string(kDashes);
}

}  // namespace morvi
