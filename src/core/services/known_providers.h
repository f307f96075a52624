#pragma once

#include <string>
#include <vector>

namespace morvi {

// The ids among `ids` that name a known provider, each once, in ascending text order: the list of
// connected kinds of source that the usage report and the support details carry. Unknown ids
// (a source of a newer version, a typo) are dropped.
std::vector<std::string> knownProviderIds(const std::vector<std::string>& ids);

}  // namespace morvi
