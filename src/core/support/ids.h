#pragma once

#include <string>
#include <string_view>

namespace morvi {

// prefix + "_" + 10 characters drawn uniformly from a-z0-9 with the system's secure random source
// ("src", "prj", "dash", "w").
std::string newId(std::string_view prefix);

}  // namespace morvi
