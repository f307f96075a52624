#pragma once

#include <string>
#include <string_view>

namespace morvi::npm {

inline constexpr const char* kName = "npm";
inline constexpr const char* kBase = "https://api.npmjs.org/downloads/";

// At most 214 characters of lower-case letters, digits and "._~-", optionally behind "@scope/".
// A name that passes can go into an address path as it is: it holds no character that could
// change the path.
bool isName(std::string_view name);

// MorviError invalid "<name> is not a valid npm package name.".
[[noreturn]] void refuseName(const std::string& name);

}  // namespace morvi::npm
