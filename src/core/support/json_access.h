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

}  // namespace morvi::JsonAccess
