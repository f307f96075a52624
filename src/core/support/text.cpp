#include "core/support/text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace morvi::Text {
namespace {

struct UTextClose {
  void operator()(UText* text) const { utext_close(text); }
};
struct BreakClose {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// In ASCII the only cluster of more than one character is CR LF.
size_t asciiCount(std::string_view text) {
  size_t count = text.size();
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') --count;
  }
  return count;
}

// A character-boundary iterator over UTF-8 text; ICU reads ill-formed bytes as U+FFFD, one per
// maximal ill-formed subsequence, and its native indexes are byte offsets into the text.
class Boundaries {
 public:
  explicit Boundaries(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    text_.reset(utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    if (U_FAILURE(status)) return;
    iterator_.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) return;
    ubrk_setUText(iterator_.get(), text_.get(), &status);
    ok_ = U_SUCCESS(status);
    if (ok_) ubrk_first(iterator_.get());
  }

  bool ok() const { return ok_; }
  // The byte offset of the next boundary, or UBRK_DONE at the end.
  int32_t next() { return ubrk_next(iterator_.get()); }

 private:
  std::unique_ptr<UText, UTextClose> text_;
  std::unique_ptr<UBreakIterator, BreakClose> iterator_;
  bool ok_ = false;
};

}  // namespace

size_t characterCount(std::string_view utf8) {
  if (isAscii(utf8)) return asciiCount(utf8);
  Boundaries boundaries(utf8);
  // Should ICU fail to set up, the byte count is an upper bound: no limit is passed by mistake.
  if (!boundaries.ok()) return utf8.size();
  size_t count = 0;
  while (boundaries.next() != UBRK_DONE) ++count;
  return count;
}

std::string firstCharacters(std::string_view utf8, size_t count) {
  if (utf8.size() <= count) return std::string(utf8);
  Boundaries boundaries(utf8);
  if (!boundaries.ok()) return std::string(utf8.substr(0, count));
  size_t end = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t boundary = boundaries.next();
    if (boundary == UBRK_DONE) return std::string(utf8);
    end = static_cast<size_t>(boundary);
  }
  return std::string(utf8.substr(0, end));
}

std::string shortened(std::string_view utf8, size_t count) {
  std::string head = firstCharacters(utf8, count);
  if (head.size() == utf8.size()) return head;
  return firstCharacters(utf8, count - 1) + "\u2026";
}

}  // namespace morvi::Text
