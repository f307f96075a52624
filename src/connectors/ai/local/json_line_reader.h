#pragma once

// Reads one JSON line with simdjson's On-Demand parser. Only the session-log parsers include this
// header: simdjson's header is large, and nothing else needs it.

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace morvi {

class JsonLineReader {
 public:
  // The line as a document. The bytes are copied behind room that the parser may read past their
  // end, so the line may come from anywhere; the document lives until the next call. Bytes that
  // are not UTF-8 are read as "?", so one stray byte does not cost the line.
  simdjson::simdjson_result<simdjson::ondemand::document> iterate(std::string_view line);

  // True when the document's root value has been walked to its end, nothing but blanks follows it
  // and no value read through `number` or `text` was malformed: a line cut short, with trailing
  // bytes or with a broken text is not JSON.
  bool finished(simdjson::ondemand::document& document) const;

  // A number as the logs' readers take it: a JSON number, a boolean (1 or 0), or a text that reads
  // whole as a C-locale decimal number. Anything else, and anything non-finite, gives none.
  std::optional<double> number(simdjson::ondemand::value value);
  // The value when it is JSON text, unescaped; it lives as long as the document.
  std::optional<std::string_view> text(simdjson::ondemand::value value);
  // The value when it is a JSON object.
  std::optional<simdjson::ondemand::object> object(simdjson::ondemand::value value);

  // Calls fn(key, value) for every member of the object in order, keys unescaped. A member that
  // cannot be read breaks the line; so does fn answering false. Answers whether the whole object
  // was walked.
  template <typename Fn>
  bool eachField(simdjson::ondemand::object& object, Fn&& fn) {
    for (auto member : object) {
      simdjson::ondemand::field field;
      std::string_view key;
      if (std::move(member).get(field) != simdjson::SUCCESS ||
          field.unescaped_key().get(key) != simdjson::SUCCESS || !fn(key, field.value())) {
        malformed_ = true;
        return false;
      }
    }
    return !malformed_;
  }

  // For a member that is an object: `into` holds a fresh T while fn reads each of its members, as
  // eachField does. For any other value `into` is left empty and the line still reads.
  template <typename T, typename Fn>
  bool eachFieldInto(simdjson::ondemand::value member, std::optional<T>& into, Fn&& fn) {
    into.reset();
    auto found = object(member);
    if (!found) return true;
    into.emplace();
    return eachField(*found, std::forward<Fn>(fn));
  }

 private:
  simdjson::ondemand::parser parser_;
  bool malformed_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace morvi
