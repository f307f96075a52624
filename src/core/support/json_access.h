#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::JsonAccess {

// Loose readers of one member of a JSON object from an outside service (as HTTPResponse::object()
// returns it). They never fail: a missing member, a member of another type, or a value that is not
// an object at all gives nothing (or an empty list).
//
// dict and array hand out references into `object`, so they refuse temporaries: keep the parsed
// reply in a variable first.

// The member when it is an object.
const Json* dict(const Json& object, std::string_view key);
const Json* dict(const Json&& object, std::string_view key) = delete;

// The member as a finite double: a JSON number, a boolean (true 1, false 0), or text read whole in
// the C locale ("12", "-3.5", "1e3", "0x1p4"). Text with a leading blank or anything after the
// number, out of a double's range, and anything non-finite ("nan", "inf", "infinity") gives none.
std::optional<double> number(const Json& object, std::string_view key);

// The member when it is an array whose every element is an object; otherwise (one element of
// another type is enough) an empty list.
std::vector<std::reference_wrapper<const Json>> array(const Json& object, std::string_view key);
std::vector<std::reference_wrapper<const Json>> array(const Json&& object, std::string_view key) = delete;

// The member when it is JSON text; numbers and booleans are not turned into text.
std::optional<std::string> string(const Json& object, std::string_view key);

// Shape-checking readers, for the members a connector makes figures of. They tell a member that
// is simply not there (nothing, or an empty list, as above) from one that is there with another
// type, which throws MorviError provider "The provider sent an unexpected reply.": a broken reply
// then fails the fetch instead of reading as fresh zeros that would replace good history. Where an
// object or a list belongs, null is another type; in a scalar member null is the service's way of
// saying "no value" and counts as not there.

// The member when it is an object; null when it is not there.
const Json* checkedDict(const Json& object, std::string_view key);
const Json* checkedDict(const Json&& object, std::string_view key) = delete;

// The member when it is an array of objects; empty when it is not there.
std::vector<std::reference_wrapper<const Json>> checkedArray(const Json& object, std::string_view key);
std::vector<std::reference_wrapper<const Json>> checkedArray(const Json&& object,
                                                             std::string_view key) = delete;

// The member as number() reads it; nothing when it is not there, null, or a number that is not
// finite (the text "inf", the JSON number 1e999); anything that does not read as a number (an
// object, a list, text such as "12 USD" or out of a double's range) throws.
std::optional<double> checkedNumber(const Json& object, std::string_view key);

// The member when it is text; nothing when it is not there or null.
std::optional<std::string> checkedString(const Json& object, std::string_view key);

}  // namespace morvi::JsonAccess
