#pragma once

// Small text and surface helpers shared by the whole interface.

#include "ui/theme/theme.hpp"
#include "ui/toolkit/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwa::ui::widgets {

// The text cut with "…" so that it fits `max_width` on one line in `font`: unchanged when it
// fits, empty for a width of 0 or less. Cuts fall between code points, found by bisection.
std::string truncate_to_width(toolkit::Fonts& fonts, std::string_view text, float max_width,
                              FontId font);
// The same with any measure of a text's width.
std::string truncate_to_width(std::string_view text, float max_width,
                              const std::function<float(std::string_view)>& width_of);

// A text laid out in lines no wider than a wrap width.
struct Galley {
    std::vector<std::string> lines;
    FontId font;
    Vec2 size; // the widest line's width, the lines' total height
    float line_height = 0.0f;
    bool elided = false; // text beyond the last row was cut and marked with "…"
};

// Wraps `text` at spaces (a word wider than the width breaks between code points; line breaks
// in the text are kept) into at most `max_rows` lines; the last line ends with "…" when text
// was left over.
Galley layout_wrapped(toolkit::Fonts& fonts, std::string_view text, FontId font, float wrap_width,
                      std::size_t max_rows);
// Paints a galley's lines from `top_left`, left-aligned.
void paint_galley(Painter& painter, Vec2 top_left, const Galley& galley, Color32 colour);

// Paints the text character by character from `x`, each vertically centred on `centre_y`, with
// `spacing` added after each; returns the painted width.
float paint_tracked_text(Painter& painter, float x, float centre_y, std::string_view text,
                         FontId font, Color32 colour, float spacing);

// A raised surface (sheets, dialogs): five soft shadow layers, the fill and a hairline border.
void paint_raised_surface(Painter& painter, const ThemeColors& colors, Rect rect, float radius);

// The three-bar now-playing glyph centred in `rect`; moving (and asking for frames) while
// `playing`.
void now_playing_bars(Ui& ui, Rect rect, Color32 colour, bool playing);

// Remembers `value` under `id` for the next frame; true when it is present and the previous
// frame's value was absent or different. A disabled call forgets the value.
bool changed_since_last_frame(toolkit::Context& ctx, Id id,
                              std::optional<std::pair<std::uint64_t, std::uint64_t>> value,
                              bool enabled);

// The text with its first character in full Unicode upper case ("ß" becomes "SS").
std::string capitalize_first(std::string_view text);

// Focus ring of the interface's controls: a 1.5-point accent outline outside `rect` grown by 2.
void paint_focus_ring(Painter& painter, Rect rect, float radius, Color32 accent);

} // namespace fenwa::ui::widgets
