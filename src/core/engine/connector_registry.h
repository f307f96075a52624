#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/provider.h"

namespace morvi {

// A provider announced in the interface but not yet available.
struct ComingSoonProvider {
  std::string id;
  std::string name;
  std::string blurb;
};

// Maps each provider to its connector, and lists them in the order their descriptions ask for.
// Filled once while it is built, then only read, so any number of threads may read it.
class ConnectorRegistry {
 public:
  // Replaces an earlier entry of the same provider.
  void add(Provider provider, std::shared_ptr<const Connector> connector);

  // The provider's connector; null when this build offers none for it.
  const Connector* get(Provider provider) const;
  // The registered providers by their descriptions' `listing`.
  std::vector<Provider> order() const;
  size_t size() const { return connectors_.size(); }

  static const std::vector<ComingSoonProvider>& comingSoon();

 private:
  std::map<Provider, std::shared_ptr<const Connector>> connectors_;
};

}  // namespace morvi
