#include "program_connectors.h"

#include "connectors/connectors.h"

std::shared_ptr<const morvi::ConnectorRegistry> programConnectors() { return morvi::Connectors::registry(); }
