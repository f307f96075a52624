#include "connectors/shared/cut_note.h"

#include <utility>

#include "core/support/numbers.h"

namespace morvi::CutNote {

std::string firstOnly(int64_t count, std::string_view items) {
  return "Counts the first " + Numbers::grouped(count) + " " + std::string(items) + " only.";
}

std::string period(int64_t count, std::string_view items, std::string_view figure) {
  return "More than " + Numbers::grouped(count) + " " + std::string(items) + " in this period; the " +
         std::string(figure) + " is partial.";
}

std::optional<std::string> when(bool cut, std::string note) {
  return cut ? std::optional<std::string>(std::move(note)) : std::nullopt;
}

std::optional<std::string> joined(const std::optional<std::string>& first,
                                  const std::optional<std::string>& second) {
  if (!first || !second) return first ? first : second;
  return *first + " " + *second;
}

}  // namespace morvi::CutNote
