#pragma once

#include <string>

namespace morvi::NpmAPI {

inline constexpr const char* kName = "npm";
inline constexpr const char* kBase = "https://api.npmjs.org/downloads/";

// MorviError invalid "<name> is not a valid npm package name.".
[[noreturn]] void refuseName(const std::string& name);

}  // namespace morvi::NpmAPI
