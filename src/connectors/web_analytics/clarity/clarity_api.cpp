#include "connectors/web_analytics/clarity/clarity_api.h"

#include <algorithm>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/numbers.h"

namespace morvi::clarity {

std::vector<Json> exportData(const std::string& token, int days, const std::stop_token& stop) {
  const Json reply = HTTP::call(kName, {.url = kExport,
                                        .headers = bearerAuth(token),
                                        .query = {{"numOfDays", std::to_string(days)}},
                                        .stop = stop})
                         .json();
  const bool blocks =
      reply.is_array() && std::ranges::all_of(reply, [](const Json& b) { return b.is_object(); });
  if (!blocks) throw MorviError(MorviError::Kind::provider, "Clarity sent an unexpected reply.");
  return reply.get<std::vector<Json>>();
}

}  // namespace morvi::clarity
