/*
 * Draws the interface's fixed-style controls in immediate mode. Each control allocates its
 * rectangle from the Ui, senses clicks, writes its accessibility description, then paints from the
 * response. Hover, press and selection states ease through motion's animation calls, keyed on the
 * response id salted with a name, so the eased values carry across frames only while that id stays
 * the same. Colours come from ThemeColors and are blended with mix by the eased fraction. A focus
 * ring is painted last so it lies over the body.
 */
#include "ui/widgets/button.hpp"

#include "ui/motion/motion.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/describe.hpp"
#include "ui/widgets/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace fenwa::ui::widgets {

namespace {

using theme::mix;
using theme::with_alpha;

// An alpha byte from a fraction of a maximum, clamped to 0..255 and truncated.
std::uint8_t alpha_of(float v) {
    // A NaN would make the clamp and cast meaningless, so it maps to 0. Other values are
    // truncated: a hover of 0.5 with a halo_strength of 120 gives 60.
    if (std::isnan(v))
        return 0;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

constexpr FontId BUTTON_FONT = FontId::medium(13.5f);
constexpr FontId CHIP_FONT = FontId::medium(12.5f);
constexpr FontId KEY_FONT = FontId::medium(11.5f);

} // namespace

// The width is the text width plus padding, 24 for Ghost and 36 otherwise. It is raised to a
// finite min_width, then to at least 40. Example: a 50-wide Primary label gives 86; with a
// min_width of 120 the width becomes 120. The height is always 40.
Response button(Ui& ui, const ThemeColors& c, ButtonKind kind, std::string_view label,
                std::optional<float> min_width) {
    const float text_w = ui.fonts().measure(label, BUTTON_FONT).x;
    float width = text_w + (kind == ButtonKind::Ghost ? 24.0f : 36.0f);
    if (min_width && std::isfinite(*min_width))
        width = std::max(width, *min_width);
    width = std::max(width, 40.0f);
    Response r = ui.allocate_response({width, 40.0f}, Sense::clicks());
    describe_button(r, label);

    toolkit::Context& ctx = ui.ctx();
    // h and p are eased fractions from 0 to 1. Pressing shrinks the painted body by up to 4% about
    // its centre, while r.rect, used for the focus ring, keeps its size.
    const float h = motion::anim_bool(ctx, r.id.with("hover"), r.hovered, motion::HOVER);
    const float p = motion::anim_bool(ctx, r.id.with("press"), r.pointer_down_on, motion::PRESS);
    const Rect body = r.rect.scale_from_center(1.0f - 0.04f * p);
    Painter& painter = ui.painter();

    Color32 fill, border = TRANSPARENT, text;
    // A disabled button ignores its kind, gets no halo and keeps a transparent border.
    if (!r.enabled) {
        fill = c.surface_alt;
        text = c.text_faint;
    } else {
        switch (kind) {
        case ButtonKind::Primary:
            fill = mix(c.accent, c.accent_hover, h);
            text = c.bg;
            break;
        case ButtonKind::Secondary:
            fill = mix(c.surface, c.surface_hover, h);
            border = mix(c.border, c.border_strong, h);
            text = c.text;
            break;
        case ButtonKind::Ghost:
            fill = mix(TRANSPARENT, c.surface, h);
            text = mix(c.text_muted, c.text, h);
            break;
        // At full hover the fill is 90% danger colour and the border fully danger colour.
        case ButtonKind::Danger:
            fill = mix(c.surface, c.danger, 0.9f * h);
            border = mix(c.border, c.danger, h);
            text = mix(c.text, WHITE, h);
            break;
        }
        // The halo is only for Primary and is skipped below 0.01. It reaches 4 px past the body,
        // with its corner radius raised from 10 to 13 to follow the body's outline.
        if (kind == ButtonKind::Primary && h > 0.01f)
            painter.rect_filled(body.expand(4.0f), 13.0f,
                                with_alpha(c.accent, alpha_of(h * c.halo_strength)));
    }
    painter.rect_filled(body, 10.0f, fill);
    // Only Secondary and enabled Danger set a border, so the others draw no outline.
    if (border.a() != 0)
        painter.rect_stroke(body, 10.0f, {1.0f, border}, StrokeKind::Inside);
    painter.text(body.center(), Align2::center_center(), label, BUTTON_FONT, text);
    if (r.has_focus)
        paint_focus_ring(painter, r.rect, 12.0f, c.accent);
    return r;
}

bool toggle_row(Ui& ui, const ThemeColors& c, std::optional<IconPainter> icon,
                std::string_view label, std::string_view description, bool on) {
    // Takes the whole available width at a fixed height of 54.
    Response r = ui.allocate_response({ui.available_width(), 54.0f}, Sense::clicks());
    describe_toggle(r, label, on);
    toolkit::Context& ctx = ui.ctx();
    Painter& painter = ui.painter();
    const Rect row = r.rect;
    const float cy = row.center().y;

    const float h = motion::anim_bool(ctx, r.id.with("hover"), r.hovered, motion::HOVER);
    if (h > 0.01f)
        painter.rect_filled(row, 10.0f, with_alpha(c.surface, alpha_of(170.0f * h)));

    float text_x = row.min.x + 12.0f;
    // The text starts 12 px in, or 38 px when an icon is given and callable. The icon is an 18-px
    // square centred 21 px from the left.
    if (icon && *icon) {
        (*icon)(painter, Rect::from_center_size({row.min.x + 21.0f, cy}, {18.0f, 18.0f}),
                c.text_muted);
        text_x = row.min.x + 38.0f;
    }
    // The limit leaves 64 px at the right for the switch and an 8-px gap. Example: a 300-wide row
    // at x 0 without an icon gives 300 - 64 - 12 - 8 = 216.
    const float limit = row.max.x - 64.0f - text_x - 8.0f;
    const FontId label_font = FontId::regular(14.0f);
    const FontId desc_font = FontId::regular(12.0f);
    // The label centres in the upper half of the row. The description centres between 2 px below
    // the middle and the bottom.
    painter.text({text_x, (row.min.y + cy) / 2.0f}, Align2::left_center(),
                 truncate_to_width(ui.fonts(), label, limit, label_font), label_font, c.text);
    painter.text({text_x, ((cy + 2.0f) + row.max.y) / 2.0f}, Align2::left_center(),
                 truncate_to_width(ui.fonts(), description, limit, desc_font), desc_font,
                 c.text_faint);

    const float k = motion::anim_bool_smooth(ctx, r.id.with("switch"), on, motion::SELECT);
    const Rect track = Rect::from_center_size({row.max.x - 32.0f, cy}, {40.0f, 22.0f});
    painter.rect_filled(track, 11.0f,
                        mix(mix(c.surface_alt, c.surface_hover, h), c.accent_deep, k));
    painter.rect_stroke(track, 11.0f, {1.0f, mix(c.border, c.accent, k)}, StrokeKind::Inside);
    // The knob travels from 11 px inside the track's left end to 11 px inside its right end, 18 px
    // for the 40-wide track, as k goes from 0 to 1.
    const float knob_x = track.min.x + 11.0f + (track.width() - 22.0f) * k;
    painter.circle_filled({knob_x, cy}, 8.0f, mix(c.text_muted, c.on_accent_deep, k));

    if (r.has_focus)
        paint_focus_ring(painter, row, 12.0f, c.accent);
    std::string tip(label);
    tip += '\n';
    tip += description;
    r.on_hover_text(tip);
    // Only the click is reported. `on` is just drawn, and the caller decides the new value.
    return r.clicked;
}

Response preset_chip(Ui& ui, const ThemeColors& c, std::string_view label, bool selected) {
    const float text_w = ui.fonts().measure(label, CHIP_FONT).x;
    // The width is the text plus 24, capped at the available width but never capped below 40. A
    // short label can still give less than 40. Example: text 100 with 80 available gives 80, and
    // the label is truncated to 56.
    const float width = std::min(text_w + 24.0f, std::max(ui.available_width(), 40.0f));
    Response r = ui.allocate_response({width, 40.0f}, Sense::clicks());
    describe_toggle(r, "Equalizer preset " + std::string(label), selected);
    toolkit::Context& ctx = ui.ctx();
    Painter& painter = ui.painter();
    const float h = motion::anim_bool(ctx, r.id.with("hover"), r.hovered, motion::HOVER);
    const float s = motion::anim_bool(ctx, r.id.with("select"), selected, motion::SELECT);
    painter.rect_filled(r.rect, 14.0f, mix(mix(c.surface, c.surface_hover, h), c.accent_deep, s));
    painter.rect_stroke(r.rect, 14.0f, {1.0f, mix(c.border, c.accent, s)}, StrokeKind::Inside);
    // A selected chip's label lies on accent_deep, so it takes the colour made for content on
    // it; in the dark themes that is accent_text exactly, in the light ones accent_text would
    // be a dark shade on a dark fill.
    painter.text(r.rect.center(), Align2::center_center(),
                 truncate_to_width(ui.fonts(), label, width - 24.0f, CHIP_FONT), CHIP_FONT,
                 mix(mix(c.text_muted, c.text, h), c.on_accent_deep, s));
    if (r.has_focus)
        paint_focus_ring(painter, r.rect, 8.0f, c.accent);
    r.on_hover_text(label);
    return r;
}

Response trash_button(Ui& ui, float size, std::string_view label, Color32 icon, Color32 icon_hover,
                      Color32 halo, Color32 focus) {
    // A non-finite size counts as 0, so the side becomes 40.
    const float side = std::max(std::isfinite(size) ? size : 0.0f, 40.0f);
    Response r = ui.allocate_response({side, side}, Sense::clicks());
    describe_button(r, label);
    toolkit::Context& ctx = ui.ctx();
    Painter& painter = ui.painter();
    // Keyboard focus drives the hover fade too, so a focused button shows its halo.
    const float h =
        motion::anim_bool(ctx, r.id.with("hover"), r.hovered || r.has_focus, motion::HOVER);
    const float p = motion::anim_bool(ctx, r.id.with("press"), r.pointer_down_on, motion::PRESS);
    const Vec2 c = r.rect.center();
    // The halo radius grows from 86% to 100% of side/2 - 2: for a side of 40, from 15.48 to 18.
    if (h > 0.01f)
        painter.circle_filled(c, (side / 2.0f - 2.0f) * (0.86f + 0.14f * h),
                              theme::with_alpha(halo, alpha_of(150.0f * h)));
    const Color32 col = mix(icon, icon_hover, h);
    // g is the glyph's half-extent, 11, reduced by up to 4% when pressed. The glyph is drawn as a
    // short handle, the lid line and the can body.
    const float g = 11.0f * (1.0f - 0.04f * p);
    const Stroke s{1.5f, col};
    painter.line_segment({c.x - 2.5f, c.y - g + 3.5f}, {c.x + 2.5f, c.y - g + 3.5f}, s);
    painter.line_segment({c.x - g + 3.5f, c.y - g + 6.5f}, {c.x + g - 3.5f, c.y - g + 6.5f}, s);
    painter.rect_stroke(Rect{{c.x - g + 5.0f, c.y - g + 6.5f}, {c.x + g - 5.0f, c.y + g - 3.5f}},
                        2.0f, s, StrokeKind::Inside);
    // The focus ring here uses its own colour and is drawn outward from a rectangle shrunk by 1
    // px, instead of the shared focus-ring call.
    if (r.has_focus)
        painter.rect_stroke(r.rect.shrink(1.0f), 8.0f, {1.5f, focus}, StrokeKind::Outside);
    if (!label.empty())
        r.on_hover_text(label);
    return r;
}

float key_cap(Painter& painter, const ThemeColors& c, float left, float centre_y,
              std::string_view text) {
    // Without fonts on the painter the text width counts as 0, so the cap takes its 24 minimum.
    // The width is otherwise the text plus 14, at a fixed height of 22.
    const float text_w = painter.fonts() ? painter.fonts()->measure(text, KEY_FONT).x : 0.0f;
    const float width = std::max(text_w + 14.0f, 24.0f);
    const Rect cap{{left, centre_y - 11.0f}, {left + width, centre_y + 11.0f}};
    painter.rect_filled(cap, 5.0f, c.surface_alt);
    painter.rect_stroke(cap, 5.0f, {1.0f, c.border_strong}, StrokeKind::Inside);
    painter.line_segment({cap.min.x + 3.0f, cap.max.y - 1.0f}, {cap.max.x - 3.0f, cap.max.y - 1.0f},
                         {1.0f, with_alpha(c.border_strong, 140)});
    painter.text(cap.center(), Align2::center_center(), text, KEY_FONT, c.text_muted);
    return width;
}

void card_heading(Ui& ui, const ThemeColors& c, std::string_view title,
                  std::string_view description) {
    ui.label(title, FontId::regular(14.0f), c.text);
    ui.label(description, FontId::regular(12.0f), c.text_faint);
    // Adds 4 px below the description, on top of the normal item spacing.
    ui.add_space(4.0f);
}

} // namespace fenwa::ui::widgets
