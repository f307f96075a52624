#pragma once

#include <memory>

#include "core/engine/connector_registry.h"

// The connectors the program runs: those it ships (program_connectors.cpp). A test build of the
// program links its own in their place.
std::shared_ptr<const morvi::ConnectorRegistry> programConnectors();
