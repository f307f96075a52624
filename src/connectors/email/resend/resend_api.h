#pragma once

// What the Resend connector's steps share.

namespace morvi::ResendAPI {

inline constexpr const char* kName = "Resend";
inline constexpr const char* kBase = "https://api.resend.com";
inline constexpr const char* kDomainsPath = "/domains";
inline constexpr const char* kWholeTeam = "all";

}  // namespace morvi::ResendAPI
