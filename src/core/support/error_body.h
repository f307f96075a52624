#pragma once

// The members of a failed reply's JSON object that can say what went wrong, read as the text
// streams past. An error body is read for a line of text, so it never becomes a tree: a body of
// millions of small objects costs no more memory than its own text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::ErrorBody {

// One item of an "errors" list: a text, or the text members of an object.
struct Item {
  std::optional<std::string> text;
  StringMap members;  // "message", "detail" and "title" only
};

struct Members {
  // The text members of the top-level object among "message", "Message", "detail", "title" and
  // "error_description".
  StringMap texts;
  // "error" as text, or the text members of an "error" object among "message", "detail",
  // "error_user_msg" and "code".
  std::optional<std::string> errorText;
  std::optional<StringMap> errorObject;
  // "errors" as text, or the first kMostItems items of an "errors" list in order (items that are
  // neither text nor object are left out).
  std::optional<std::string> errorsText;
  std::vector<Item> errorItems;
};

// Enough for any message made of them: a message is cut to a few hundred characters.
inline constexpr size_t kMostItems = 16;

// The members of a JSON object's text; none when the text is not a JSON object (or nests deeper
// than JsonCodec::kMaxDepth). A member given twice counts as given last, as a parsed object has it.
std::optional<Members> read(std::string_view text);

}  // namespace morvi::ErrorBody
