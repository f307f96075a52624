// Precompiled for every library on top of the core: the JSON library, the heaviest header almost
// every file reaches, and the standard headers most files include. Only headers that change with
// the system, never the program's own: editing one of those would rebuild everything.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The two JSON types every file uses are instantiated once, in src/core/support/json_types.cpp:
// generating (and instrumenting) their members again in every translation unit cost about a fifth
// of a connector batch's compile time.
extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
