#pragma once

#include <string>
#include <vector>

namespace morvi {

// The line under an account's name: the parts that are not empty, joined with " · ".
inline std::string accountDetail(const std::vector<std::string>& parts) {
  std::string detail;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!detail.empty()) detail += " \u00B7 ";
    detail += part;
  }
  return detail;
}

}  // namespace morvi
