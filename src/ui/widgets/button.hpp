#pragma once

// The interface's own text button, switch row, preset chip, remove button, key cap and settings
// card heading: one size, one set of colours, fades and focus ring for all of them.

#include "ui/theme/theme.hpp"
#include "ui/toolkit/ui.hpp"
#include "ui/widgets/icons.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace fenwa::ui::widgets {

enum class ButtonKind : std::uint8_t { Primary, Secondary, Ghost, Danger };

// A text button at the layout cursor, at least 40 x 40.
Response button(Ui& ui, const ThemeColors& colors, ButtonKind kind, std::string_view label,
                std::optional<float> min_width = std::nullopt);
// A full-width switch row; true when it was clicked this frame (the caller flips the setting).
bool toggle_row(Ui& ui, const ThemeColors& colors, std::optional<IconPainter> icon,
                std::string_view label, std::string_view description, bool on);
// An equalizer preset chip.
Response preset_chip(Ui& ui, const ThemeColors& colors, std::string_view label, bool selected);
// A square remove button with a trash-can glyph, at least 40 on a side.
Response trash_button(Ui& ui, float size, std::string_view label, Color32 icon, Color32 icon_hover,
                      Color32 halo, Color32 focus);
// Paints a key cap from `left`, centred on `centre_y`; returns its width. Takes no space.
float key_cap(Painter& painter, const ThemeColors& colors, float left, float centre_y,
              std::string_view text);
// The title and description of a settings card.
void card_heading(Ui& ui, const ThemeColors& colors, std::string_view title,
                  std::string_view description);

} // namespace fenwa::ui::widgets

namespace fenwa::ui {
using widgets::ButtonKind;
using widgets::IconPainter;
} // namespace fenwa::ui
