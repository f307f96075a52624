/*
 * Puts each id that providerFromId() recognises into a std::set, which both removes repeats and
 * sorts the result.
 */
#include "core/services/known_providers.h"

#include <set>

#include "core/model/provider.h"

namespace morvi {

std::vector<std::string> knownProviderIds(const std::vector<std::string>& ids) {
  std::set<std::string> known;
  for (const auto& id : ids) {
    if (providerFromId(id)) known.insert(id);
  }
  return {known.begin(), known.end()};
}

}  // namespace morvi
