#pragma once

// The secrets a fetch cannot go without.

#include <string>
#include <string_view>

#include "core/engine/connector.h"

namespace morvi {

// The secret of that id in the fetch context; MorviError auth with `message` when the source's
// secrets hold none (an empty secret is returned as it is).
const std::string& requiredSecret(const FetchContext& ctx, const std::string& id, std::string_view message);

// requiredSecret with the message every connector gives for a missing secret, "The <service>
// <secretId> is missing." ("The OpenAI key is missing.").
const std::string& serviceSecret(const FetchContext& ctx, std::string_view secretId,
                                 std::string_view service);

}  // namespace morvi
