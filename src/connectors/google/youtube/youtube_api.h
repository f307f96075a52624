#pragma once

// What the YouTube connector's steps share: the service's name and addresses.

namespace morvi::YouTubeAPI {

inline constexpr const char* kName = "YouTube";
inline constexpr const char* kChannels = "https://www.googleapis.com/youtube/v3/channels";
inline constexpr const char* kVideos = "https://www.googleapis.com/youtube/v3/videos";
inline constexpr const char* kReports = "https://youtubeanalytics.googleapis.com/v2/reports";
inline constexpr const char* kStudio = "https://studio.youtube.com";

}  // namespace morvi::YouTubeAPI
