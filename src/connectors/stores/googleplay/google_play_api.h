#pragma once

// What the Google Play connector's steps share: the hosts of Google's services and the names they
// go by in messages.

namespace morvi::GooglePlayAPI {

inline constexpr const char* kName = "Google Play";
inline constexpr const char* kTokenName = "Google";
inline constexpr const char* kTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr const char* kReporting = "https://playdeveloperreporting.googleapis.com";
inline constexpr const char* kPublisher = "https://androidpublisher.googleapis.com";
inline constexpr const char* kStorage = "https://storage.googleapis.com";
inline constexpr const char* kConsole = "https://play.google.com/console";

}  // namespace morvi::GooglePlayAPI
