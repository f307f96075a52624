#pragma once

// What the Brevo connector's steps share: the API and its campaigns.

#include <stop_token>
#include <string>
#include <vector>

#include "connectors/email/email_answers.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::brevo {

inline constexpr const char* kName = "Brevo";
inline constexpr const char* kBase = "https://api.brevo.com/v3";
inline constexpr const char* kReportPath = "/smtp/statistics/reports";

// The JSON object of a 2xx reply to a GET of the API path; every other outcome throws Brevo's
// mapped MorviError.
Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop = {});
// The latest 50 campaigns sent between the two instants, in Brevo's order (latest first).
std::vector<EmailKit::EmailMailing> campaigns(const std::string& key, double earliest, double now,
                                              std::stop_token stop = {});

}  // namespace morvi::brevo
