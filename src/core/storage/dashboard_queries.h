#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/model/query.h"
#include "core/model/records.h"
#include "core/support/json_codec.h"

namespace morvi {

// The queries the widgets of the named dashboards need: decoded from each widget's "queries",
// kept only for enabled projects and known ranges, each key once, in the order first met. A
// dashboard whose "widgets" is not a list of objects, and a widget whose "queries" does not decode
// whole, contribute nothing; unknown ids are skipped.
std::vector<Query> dashboardQueries(const std::map<std::string, Json>& dashboards,
                                    const std::vector<std::string>& dashboardIds,
                                    const std::vector<ProjectRecord>& projects);

}  // namespace morvi
