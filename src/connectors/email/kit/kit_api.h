#pragma once

// What the Kit connector's steps share.

namespace morvi::KitAPI {

inline constexpr const char* kName = "Kit";
inline constexpr const char* kBase = "https://api.kit.com/v4";
inline constexpr const char* kOneDayKey = "kit:oneday";
inline constexpr const char* kRefused = "0";

}  // namespace morvi::KitAPI
