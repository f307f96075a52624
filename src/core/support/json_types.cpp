// The one translation unit that generates the members of the JSON types; every other file sees
// them declared `extern template` in the precompiled header.
#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;
