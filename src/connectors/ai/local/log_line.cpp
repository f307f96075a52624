#include "connectors/ai/local/log_line.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace morvi::LogLine {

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
