#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvi::Palette {

// The colours new projects receive in turn.
inline constexpr std::array<std::string_view, 12> projects{
    "#FF7A45", "#3FB6FF", "#7C5CFF", "#22C58B", "#F5B83D", "#FF5C8A",
    "#19C2C2", "#A3E635", "#F97316", "#8B9CF7", "#E879F9", "#F43F5E",
};

// The colour for any index, negative ones included; consecutive indices cycle through the list.
std::string color(int64_t index);

}  // namespace morvi::Palette
