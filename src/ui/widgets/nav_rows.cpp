/*
 * Draws the two navigation rows. Each one claims a clickable rectangle across the available width
 * and describes itself to the screen reader. It then paints background, icon, truncated text and
 * any extras directly with the painter. A hover value animated under the row's id blends the
 * colours, so a row needs the same id each frame for the fade to carry over. Label widths come
 * from fixed pixel offsets that leave room for the icon and, where present, the count or chevron.
 */
#include "ui/widgets/nav_rows.hpp"

#include "ui/motion/motion.hpp"
#include "ui/widgets/describe.hpp"
#include "ui/widgets/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace fenwa::ui::widgets {

using theme::mix;

Response sidebar_item(Ui& ui, const ThemeColors& c, std::string_view label, IconPainter icon,
                      bool selected, std::optional<std::uint32_t> count) {
    Response r = ui.allocate_response({ui.available_width(), 36.0f}, Sense::clicks());
    describe_toggle(r, label, selected);
    Painter& painter = ui.painter();
    const Rect row = r.rect;
    const float cy = row.center().y;
    // s is exactly 0 or 1, so the outer mix swaps in the selection colour outright and hover shows
    // only on unselected rows.
    const float s = selected ? 1.0f : 0.0f;
    const float h = motion::hover_in(ui.ctx(), r.id.with("hover"), r.hovered);

    painter.rect_filled(row, 6.0f, mix(mix(TRANSPARENT, c.surface, 0.9f * h), c.selection, s));
    // A 3-wide accent bar at the left edge, 56% of the row high and centred; in a 36-high row it
    // is about 20.2 tall.
    if (selected)
        painter.rect_filled(Rect::from_min_size({row.min.x, cy - 0.28f * row.height()},
                                                {3.0f, 0.56f * row.height()}),
                            2.0f, c.accent);
    // Content goes from muted to full text as hover rises, and becomes the accent when selected.
    const Color32 content = mix(mix(c.text_muted, c.text, h), c.accent, s);
    if (icon)
        icon(painter, Rect::from_center_size({row.min.x + 21.0f, cy}, {17.0f, 17.0f}), content);
    const float start = row.min.x + 41.5f;
    // Text room runs from the label start to 8 short of the right edge, less 34 for a count and an
    // 8 gap; a 240-wide row at x 0 gives 148.5 with a count and 182.5 without.
    const float limit = row.max.x - 8.0f - (count ? 34.0f : 0.0f) - start - 8.0f;
    const FontId font = FontId::medium(13.5f);
    painter.text({start, cy}, Align2::left_center(),
                 truncate_to_width(ui.fonts(), label, limit, font), font, content);
    // The count is right-aligned 12 in from the edge, as plain decimal digits.
    if (count)
        painter.text({row.max.x - 12.0f, cy}, Align2::right_center(), fmt::format("{}", *count),
                     FontId::regular(12.0f), mix(c.text_faint, c.text_muted, h));
    if (r.has_focus)
        paint_focus_ring(painter, row, 8.0f, c.accent);
    return r;
}

Response list_row(Ui& ui, const ThemeColors& c, std::string_view title, std::string_view subtitle,
                  float opacity, IconPainter icon) {
    Response r = ui.allocate_response({ui.available_width(), 58.0f}, Sense::clicks());
    describe_button(r, fmt::format("Open {}, {}", title, subtitle));
    Painter& painter = ui.painter();
    const float h = motion::anim_bool(ui.ctx(), r.id.with("hover"), r.hovered, motion::HOVER);
    // A NaN opacity counts as fully faded, and every colour below is faded by o.
    const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    const Rect row = r.rect;
    // The card is inset 2 above and below, so stacked 58-high rows show a 4-pixel gap.
    const Rect body{{row.min.x, row.min.y + 2.0f}, {row.max.x, row.max.y - 2.0f}};
    const float cy = body.center().y;

    painter.rect_filled(body, 10.0f, mix(TRANSPARENT, c.surface, h).faded(o));
    const Rect tile = Rect::from_center_size({row.min.x + 26.0f, cy}, {38.0f, 38.0f});
    painter.rect_filled(tile, 6.0f, mix(c.surface_alt, c.surface_hover, h).faded(o));
    if (icon)
        icon(painter, Rect::from_center_size(tile.center(), {19.0f, 19.0f}),
             mix(c.text_faint, c.accent, h).faded(o));
    const float start = row.min.x + 57.0f;
    // The right 16 plus an 8 gap are kept free for the hover chevron.
    const float limit = row.max.x - 16.0f - start - 8.0f;
    const FontId title_font = FontId::medium(14.0f);
    const FontId sub_font = FontId::regular(12.0f);
    // The title is centred in the card's upper half and the subtitle in its lower half.
    painter.text({start, (body.min.y + cy) / 2.0f}, Align2::left_center(),
                 truncate_to_width(ui.fonts(), title, limit, title_font), title_font,
                 c.text.faded(o));
    painter.text({start, (cy + body.max.y) / 2.0f}, Align2::left_center(),
                 truncate_to_width(ui.fonts(), subtitle, limit, sub_font), sub_font,
                 c.text_faint.faded(o));
    // The chevron and hand cursor appear once hover passes 0.01; the chevron slides 4 pixels
    // leftward into place as h reaches 1.
    if (h > 0.01f) {
        const Rect square =
            Rect::from_center_size({row.max.x - 18.0f + 4.0f * (1.0f - h), cy}, {16.0f, 16.0f});
        icon_chevron(painter, square, c.text_faint.faded(h).faded(o), 180.0f);
        ui.ctx().set_cursor(CursorIcon::PointingHand);
    }
    if (r.has_focus)
        paint_focus_ring(painter, body, 12.0f, c.accent);
    return r;
}

} // namespace fenwa::ui::widgets
