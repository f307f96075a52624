#include "connectors/email/brevo/brevo_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "connectors/email/email_history.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/json_get.h"
#include "core/support/json_access.h"

namespace morvi::brevo {

Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = {{"api-key", key}, {"Accept", "application/json"}},
                        .query = std::move(query),
                        .stop = std::move(stop)});
}

// Internet time in UTC with milliseconds, as Brevo takes the ends of the campaign window.
std::string stamp(double instant) {
  const std::string whole = internetTimeText(instant);
  const double fraction = instant - std::floor(instant);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", std::clamp(static_cast<int>(fraction * 1000), 0, 999));
  return whole.substr(0, whole.size() - 1) + millis + "Z";
}

std::vector<EmailKit::EmailMailing> campaigns(const std::string& key, double earliest, double now,
                                              std::stop_token stop) {
  const Json reply = get("/emailCampaigns", key,
                         {{"status", "sent"},
                          {"statistics", "globalStats"},
                          {"startDate", stamp(earliest)},
                          {"endDate", stamp(now)},
                          {"limit", "50"},
                          {"offset", "0"},
                          {"sort", "desc"},
                          {"excludeHtmlContent", "true"}},
                         stop);
  std::vector<EmailKit::EmailMailing> mailings;
  for (const Json& campaign : JsonAccess::array(reply, "campaigns")) {
    const auto sent = EmailKit::emailTime(JsonAccess::string(campaign, "sentDate"));
    if (!sent) continue;
    auto title = JsonAccess::string(campaign, "name");
    if (!title) title = JsonAccess::string(campaign, "subject");
    const Json* statistics = JsonAccess::dict(campaign, "statistics");
    const Json* global = statistics != nullptr ? JsonAccess::dict(*statistics, "globalStats") : nullptr;
    auto field = [&](const char* name) {
      return global != nullptr ? JsonAccess::number(*global, name).value_or(0) : 0.0;
    };
    mailings.push_back(
        {.title = title.value_or("Campaign"),
         .ts = *sent,
         .n = {{"sent", field("sent")}, {"opens", field("uniqueViews")}, {"clicks", field("uniqueClicks")}}});
  }
  return mailings;
}

}  // namespace morvi::brevo
