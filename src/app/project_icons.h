#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/records.h"

namespace morvi {

// The favicon file each project shows, by project id. A project without an icon of its own
// borrows one from a project that looks like the same product: one whose name, or whose site's
// first label (without "www."), reads the same once lower-cased and cut down to letters and
// digits. Projects with nothing to show are left out.
std::map<std::string, std::string> projectIcons(const std::vector<ProjectRecord>& projects);

// Lower case, letters and digits only (of any script).
std::string normalisedWord(std::string_view text);

}  // namespace morvi
