#include "connectors/stores/store_files.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "core/model/morvi_error.h"

namespace morvi::StoreFiles {

constexpr size_t kInflateStep = 65536;

MorviError unpackFailure() {
  return MorviError(MorviError::Kind::provider, "The report could not be unpacked.");
}

struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
  }
};

// UTF-16 code units of the given byte order, decoded strictly to UTF-8; none when ill-formed.
std::string utf16(std::string_view bytes, bool littleEndian) {
  if (bytes.size() % 2 != 0) return {};
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i + (littleEndian ? 0 : 1)]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + (littleEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>(high << 8 | low);
  }
  if (units.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 3)) return {};
  std::string out(units.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(),
              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t index = 0;
  const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<int32_t>::max()));
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  while (index < size) {
    const int32_t begin = index;
    UChar32 c = 0;
    U8_NEXT(data, index, size, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(index - begin)));
    }
  }
  return out;
}

bool isGzip(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

std::string gunzip(std::string_view bytes, size_t limit) {
  if (bytes.empty()) return {};
  if (bytes.size() > std::numeric_limits<uInt>::max()) throw unpackFailure();
  std::unique_ptr<z_stream, InflateEnd> stream;
  {
    auto fresh = std::make_unique<z_stream>();
    if (inflateInit2(fresh.get(), 31) != Z_OK) throw unpackFailure();
    stream.reset(fresh.release());
  }
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream->avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  std::string buffer(kInflateStep, '\0');
  for (;;) {
    stream->next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream->avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(stream.get(), Z_NO_FLUSH);
    const size_t produced = buffer.size() - stream->avail_out;
    out.append(buffer.data(), produced);
    if (out.size() > limit) throw unpackFailure();
    if (result == Z_OK) {
      if (stream->avail_in > 0 || stream->avail_out == 0) continue;
      throw unpackFailure();
    }
    if (result != Z_STREAM_END) throw unpackFailure();
    if (stream->avail_in == 0) return out;
    if (inflateReset(stream.get()) != Z_OK) throw unpackFailure();
  }
}

std::string text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) return utf16(bytes.substr(2), true);
    if (first == 0xFE && second == 0xFF) return utf16(bytes.substr(2), false);
    if (first != 0 && second == 0) return utf16(bytes, true);
  }
  return utf8(bytes);
}

std::vector<std::string> csvFields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    if (i > begin) out.push_back(text.substr(begin, i - begin));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  return out;
}

}  // namespace morvi::StoreFiles
