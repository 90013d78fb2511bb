#pragma once

#include <cstdint>
#include <optional>

namespace fenwa::win {

// Restores and raises an X11 window when it still exists, belongs to `pid` (when given) and its
// title starts with "Fenwa Music". Does nothing without a display.
void raise_x11_window(std::uint64_t window, std::optional<std::uint32_t> pid);

} // namespace fenwa::win
