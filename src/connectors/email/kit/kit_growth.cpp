#include "connectors/email/kit/kit_growth.h"

#include <string>

#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace kit {

// Kit answers a refused window of one day with 422.
bool refusedSingleDay(const MorviError& error) {
  return error.kind() == MorviError::Kind::provider && error.message().find("422") != std::string::npos;
}

Growth read(const Json& reply) {
  static const Json none = Json::object();
  const Json* found = JsonAccess::dict(reply, "stats");
  const Json& stats = found != nullptr ? *found : none;
  Growth growth;
  growth.gained = JsonAccess::number(stats, "new_subscribers").value_or(0);
  growth.cancelled = JsonAccess::number(stats, "cancellations").value_or(0);
  growth.net = JsonAccess::number(stats, "net_new_subscribers")
                   .value_or(EmailKit::storable(growth.gained - growth.cancelled));
  growth.subscribers = JsonAccess::number(stats, "subscribers");
  return growth;
}

Growth growth(double first, double last, const std::string& key, Cache& cache, std::stop_token stop) {
  const std::string firstKey = EmailKit::dayKey(first);
  const std::string lastKey = EmailKit::dayKey(last);
  const bool singleDay = firstKey == lastKey;
  if (!singleDay || cache.kv(kOneDayKey) != kRefused) {
    try {
      return read(get("/account/growth_stats", key, {{"starting", firstKey}, {"ending", lastKey}}, stop));
    } catch (const MorviError& error) {
      if (!singleDay || !refusedSingleDay(error)) throw;
      cache.setKV(kOneDayKey, kRefused);
    }
  }
  // Two windows of eight and seven days ending on the day and the day before: their difference is
  // the day, and neither is a single day itself. A difference too large for a double counts 0.
  const double wideStart = EmailKit::addDays(-7, first);
  const Growth upTo = growth(wideStart, last, key, cache, stop);
  const Growth before = growth(wideStart, EmailKit::addDays(-1, last), key, cache, stop);
  return {.gained = EmailKit::storable(upTo.gained - before.gained),
          .cancelled = EmailKit::storable(upTo.cancelled - before.cancelled),
          .net = EmailKit::storable(upTo.net - before.net),
          .subscribers = upTo.subscribers};
}

}  // namespace kit

}  // namespace morvi
