/*
 * Defaults for connectors that take no key or have no dashboard page; metric() asks the virtual
 * info(), so it searches the implementation's own catalogue.
 */
#include "core/engine/connector.h"

#include "core/model/morvi_error.h"

namespace morvi {

Connected Connector::connect(const StringMap&) const {
  throw MorviError(MorviError::Kind::invalid, "This source does not take a key.");
}

std::optional<std::string> Connector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return std::nullopt;
}

const MetricDef* Connector::metric(std::string_view id) const {
  return info().metric(id);
}

}  // namespace morvi
