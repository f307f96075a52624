#pragma once

// What the Brevo connector's steps share.

namespace morvi::BrevoAPI {

inline constexpr const char* kName = "Brevo";
inline constexpr const char* kBase = "https://api.brevo.com/v3";
inline constexpr const char* kReportPath = "/smtp/statistics/reports";

}  // namespace morvi::BrevoAPI
