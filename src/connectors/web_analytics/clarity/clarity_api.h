#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi::clarity {

inline constexpr const char* kExport = "https://www.clarity.ms/export-data/api/v1/project-live-insights";

inline constexpr const char* kName = "Clarity";

// A stored reply younger than this is answered without a request: one minute less than the
// catalogue's 360-minute interval, so a scheduled refresh always finds it old.
inline constexpr double kRenewalAge = 21'540;

// The live insights of the last `days` days: the reply's blocks. Failed statuses throw
// HTTP::call's mapping under "Clarity"; a reply that is not an array of objects throws provider.
std::vector<Json> exportData(const std::string& token, int days, const std::stop_token& stop = {});

}  // namespace morvi::clarity
