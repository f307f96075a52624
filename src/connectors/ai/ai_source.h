#pragma once

// What the AI usage connectors share about their sources: the key every fetch needs, and the
// projects they offer, each tagged with the service's domain.

#include <string>
#include <string_view>

#include "core/engine/connector.h"
#include "core/model/records.h"

namespace morvi {

// The source's "key" secret; MorviError auth "The <providerName> key is missing." when the secrets
// hold none.
const std::string& requiredKey(const FetchContext& ctx, std::string_view providerName);

// A project the service offers, with the meta "domain" = `domain` (for its site icon).
RemoteProject domainProject(std::string externalId, std::string name, std::string detail, std::string domain);

}  // namespace morvi
