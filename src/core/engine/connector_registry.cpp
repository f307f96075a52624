/*
 * Keeps the connectors in a map sorted by provider, which order() copies out and then sorts by
 * listing position.
 */
#include "core/engine/connector_registry.h"

#include <algorithm>

namespace morvi {

void ConnectorRegistry::add(Provider provider, std::shared_ptr<const Connector> connector) {
  connectors_[provider] = std::move(connector);
}

const Connector* ConnectorRegistry::get(Provider provider) const {
  auto found = connectors_.find(provider);
  // The pointer is borrowed: the registry keeps ownership, so it must outlive its use.
  return found == connectors_.end() ? nullptr : found->second.get();
}

std::vector<Provider> ConnectorRegistry::order() const {
  std::vector<Provider> listed;
  for (const auto& [provider, connector] : connectors_) listed.push_back(provider);
  // Stable, so providers of one position keep the order of their ids.
  std::stable_sort(listed.begin(), listed.end(), [this](Provider a, Provider b) {
    return connectors_.at(a)->info().listing < connectors_.at(b)->info().listing;
  });
  return listed;
}

const std::vector<ComingSoonProvider>& ConnectorRegistry::comingSoon() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const std::vector<ComingSoonProvider> providers{
      {"customjson", "Custom JSON endpoint", "Any number your own endpoint returns"},
  };
  return providers;
}

}  // namespace morvi
