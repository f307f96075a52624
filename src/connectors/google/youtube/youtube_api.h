#pragma once

// What the YouTube connector's steps share: the service's name and addresses, and the names of
// traffic sources.

#include <string>

#include "core/support/json_codec.h"

namespace morvi::youtube {

inline constexpr const char* kName = "YouTube";
inline constexpr const char* kChannels = "https://www.googleapis.com/youtube/v3/channels";
inline constexpr const char* kVideos = "https://www.googleapis.com/youtube/v3/videos";
inline constexpr const char* kReports = "https://youtubeanalytics.googleapis.com/v2/reports";
inline constexpr const char* kStudio = "https://studio.youtube.com";

// Traffic-source codes of the analytics reports and the names people know them by.
const StringMap& sourceNames();
// The name of a traffic-source code; a code the table lacks in words ("CAMPAIGN_CARD" is
// "Campaign Card").
std::string sourceName(const std::string& code);

}  // namespace morvi::youtube
