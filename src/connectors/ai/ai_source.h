#pragma once

// What the AI usage connectors share about their sources: the projects they offer, each tagged
// with the service's domain.

#include <string>
#include <string_view>

#include "core/engine/connector.h"
#include "core/model/records.h"
#include "core/support/json_codec.h"

namespace morvi {

// A project the service offers, with the meta "domain" = `domain` (for its site icon).
RemoteProject domainProject(std::string externalId, std::string name, std::string detail, std::string domain);

// A listing read from one page of the service's list says it shows only its `shown` `items` when
// the page announces more ("has_more": true).
void notePageCut(const FetchContext& ctx, const Json& page, size_t shown, std::string_view items);

}  // namespace morvi
