#pragma once

// Bytes as the stores send them: gzip report files and base64url token segments.

#include <zlib.h>

#include <string>

#include "core/support/crypto.h"

namespace morvi::test {

// A gzip member of the text (window bits 31); 15 gives a zlib stream, -15 raw deflate.
inline std::string deflated(const std::string& text, int windowBits = 31) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The bytes of a base64url text without padding.
inline std::string fromBase64url(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return Crypto::base64Decode(text).value_or("(not base64url)");
}

}  // namespace morvi::test
