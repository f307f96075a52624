#include "connectors/ai/local/log_line.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace morvi::LogLine {
namespace {

// 10000-01-01T00:00:00Z: the first second after the year 9999.
constexpr int64_t kYear10000 = 253'402'300'800;

// Reads `count` ASCII digits at `at` into `value`.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool containsAny(std::string_view bytes, std::initializer_list<std::string_view> needles) {
  const char* data = bytes.data();
  size_t at = 0;
#if defined(__SSE2__)
  // Most lines hold no needle, so the whole line is searched: 16 places at a time are tested for
  // three bytes of each needle at their distances, and only places that pass are compared whole.
  // The bytes tested are letters of the quoted word: quotes would match at nearly every JSON key.
  struct Probe {
    std::string_view needle;
    size_t last;  // offset of the third byte tested
    __m128i second;
    __m128i third;
    __m128i beforeLast;
  };
  constexpr size_t kMaxProbes = 4;
  Probe probes[kMaxProbes];
  size_t count = 0;
  size_t longest = 0;
  for (const std::string_view needle : needles) {
    if (count == kMaxProbes || needle.size() < 4) {
      count = 0;
      break;
    }
    const size_t last = needle.size() - 2;
    probes[count++] = {needle, last, _mm_set1_epi8(needle[1]), _mm_set1_epi8(needle[2]),
                       _mm_set1_epi8(needle[last])};
    longest = std::max(longest, needle.size());
  }
  for (; count > 0 && at + longest + 15 <= bytes.size(); at += 16) {
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 2));
    for (size_t i = 0; i < count; ++i) {
      const Probe& probe = probes[i];
      const __m128i beforeLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + probe.last));
      const __m128i hits = _mm_and_si128(
          _mm_and_si128(_mm_cmpeq_epi8(second, probe.second), _mm_cmpeq_epi8(third, probe.third)),
          _mm_cmpeq_epi8(beforeLast, probe.beforeLast));
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
        const char* start = data + at + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(start, probe.needle.data(), probe.needle.size()) == 0) return true;
      }
    }
  }
#endif
  for (const std::string_view needle : needles) {
    if (memmem(data + at, bytes.size() - at, needle.data(), needle.size()) != nullptr) return true;
  }
  return false;
}

bool contains(std::string_view bytes, std::string_view needle) {
  return containsAny(bytes, {needle});
}

std::optional<double> timestamp(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss is 19 bytes, the shortest zone "Z" one more.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const date::year_month_day civil{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
  if (!civil.ok()) return std::nullopt;

  size_t at = 19;
  double fraction = 0;
  if (text[at] == '.') {
    ++at;
    // Nanoseconds are as fine as a double near today's times can hold; later digits are dropped.
    int64_t units = 0;
    int64_t scale = 1;
    const size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (at - first < 9) {
        units = units * 10 + (text[at] - '0');
        scale *= 10;
      }
    }
    if (at == first) return std::nullopt;
    fraction = static_cast<double>(units) / static_cast<double>(scale);
  }

  int offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours = 0, offsetMinutes = 0;
    if (!digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    if (text[at] == '-') offsetSeconds = -offsetSeconds;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const int64_t days = date::sys_days{civil}.time_since_epoch().count();
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  if (seconds < 0 || seconds >= kYear10000) return std::nullopt;
  return static_cast<double>(seconds) + fraction;
}

std::string projectName(std::string_view folder) {
  size_t end = folder.size();
  while (end > 1 && folder[end - 1] == '/') --end;
  folder = folder.substr(0, end);
  if (folder.empty()) return "unknown";
  if (folder == "/") return "/";
  const size_t slash = folder.rfind('/');
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

double estimatedCost(const ModelPrice* price, double input, double output, double cacheRead,
                     double cacheWrite5m, double cacheWrite1h) {
  if (price == nullptr) return 0;
  const double readRate = price->cacheRead.value_or(0.1 * price->input);
  const double write5mRate = price->cacheWrite.value_or(1.25 * price->input);
  const double write1hRate = price->cacheWrite1h.value_or(2 * price->input);
  return (input * price->input + output * price->output + cacheRead * readRate + cacheWrite5m * write5mRate +
          cacheWrite1h * write1hRate) /
         1'000'000;
}

const ModelPrice* PriceMemo::price(std::string_view model) {
  if (!known_ || model != model_) {
    model_.assign(model);
    price_ = Pricing::price(model);
    known_ = true;
  }
  return price_;
}

const std::string& ProjectMemo::name(std::string_view folder) {
  if (!known_ || folder != folder_) {
    folder_.assign(folder);
    name_ = projectName(folder);
    known_ = true;
  }
  return name_;
}

}  // namespace morvi::LogLine
