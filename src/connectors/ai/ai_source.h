#pragma once

// What the AI usage connectors share about their sources: the projects they offer, each tagged
// with the service's domain.

#include <string>

#include "core/model/records.h"

namespace morvi {

// A project the service offers, with the meta "domain" = `domain` (for its site icon).
RemoteProject domainProject(std::string externalId, std::string name, std::string detail, std::string domain);

}  // namespace morvi
