#pragma once

// The two rows that take the user from one list to another: a sidebar entry and a row of the
// artists, genres, playlists and folders lists.

#include "ui/theme/theme.hpp"
#include "ui/toolkit/ui.hpp"
#include "ui/widgets/icons.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace fenwa::ui::widgets {

// One sidebar row, 36 high across the available width.
Response sidebar_item(Ui& ui, const ThemeColors& colors, std::string_view label, IconPainter icon,
                      bool selected, std::optional<std::uint32_t> count);
// One list row, 58 high across the available width; `opacity` (clamped to 0..1) fades all of it.
Response list_row(Ui& ui, const ThemeColors& colors, std::string_view title,
                  std::string_view subtitle, float opacity, IconPainter icon);

} // namespace fenwa::ui::widgets
