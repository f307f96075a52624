#pragma once

#include <memory>

#include "core/engine/connector_registry.h"

namespace morvi::Connectors {

// The program's registry of every connector it ships, built on first use (thread-safe) and
// never changed afterwards.
std::shared_ptr<const ConnectorRegistry> registry();

}  // namespace morvi::Connectors
