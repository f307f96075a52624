#pragma once

// Brevo's transactional figures by day, kept in the cache as "brevo:tx:<project id>" (settled days,
// at most 200) so a refresh reads only the days still open.

#include <stop_token>
#include <string>

#include "connectors/email/email_history.h"
#include "core/engine/connector.h"

namespace morvi::brevo {

// The transactional figures of every day Brevo reports from the day of `from` to the day of `to`,
// 30 days a request.
EmailKit::DayTable report(const std::string& key, double from, double to, std::stop_token stop = {});
// The kept ledger merged with the days read now (from the day after its last settled day, or from
// `earliest`), through today; the ledger is stored again with the settled days.
EmailKit::DayTable days(const std::string& key, const ProjectRecord& project, double earliest,
                        const FetchContext& ctx);

}  // namespace morvi::brevo
