#include "connectors/connectors.h"

namespace morvi::Connectors {

namespace {

std::shared_ptr<const ConnectorRegistry> build() {
  auto registry = std::make_shared<ConnectorRegistry>();
  return registry;
}

}  // namespace

std::shared_ptr<const ConnectorRegistry> registry() {
  static const std::shared_ptr<const ConnectorRegistry> built = build();
  return built;
}

}  // namespace morvi::Connectors
