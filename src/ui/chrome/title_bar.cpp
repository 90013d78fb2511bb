/*
 * Draws the custom title bar: the panel, a drag area covering everything left of the caption
 * buttons, the logo and name, an optional scan indicator, a centred search launcher, and the
 * caption buttons laid out left to right from x1 - C. Clicks become Action values pushed onto the
 * caller's list, apart from the launcher, which sets state.palette_open, and dragging, which calls
 * begin_move on the window. Every caption button gets its id and accessible label from
 * caption_response and its hover fill, focus ring and glyph colour from caption_frame. In compact
 * mode the maximize button and the scan indicator are left out, and a double-click does not
 * maximize.
 */
#include "ui/chrome/title_bar.hpp"

#include "ui/motion/motion.hpp"
#include "ui/shell/layout.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/describe.hpp"
#include "ui/widgets/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <numbers>
#include <vector>

namespace fenwa::ui::chrome {

namespace {

using theme::mix;
using theme::with_alpha;
using toolkit::Align2;
using toolkit::CornerRadius;
using toolkit::CursorIcon;
using toolkit::Painter;
using toolkit::Stroke;
using toolkit::StrokeKind;
using toolkit::Vec2;

constexpr float GLYPH_INSET = 14.72f; // 0.32 of the button's width

struct CaptionLook {
    Color32 glyph;
};

// Hover fill, focus ring and glyph colour shared by the four caption buttons.
CaptionLook caption_frame(Ui& ui, const ThemeColors& c, const Response& r, bool close) {
    // t runs from 0 to 1 with hover and fades the fill in from transparent: the danger colour for
    // close, the hover colour otherwise.
    const float t = motion::hover_in(ui.ctx(), r.id, r.hovered);
    Painter& p = ui.painter();
    p.rect_filled(r.rect, 0.0f, mix(TRANSPARENT, close ? c.danger : c.surface_hover, t));
    if (r.has_focus)
        p.rect_stroke(r.rect.shrink(4.0f), 8.0f, Stroke{1.5f, c.accent}, StrokeKind::Outside);
    // The glyph moves from muted text towards white on close, towards normal text on the others.
    return {mix(c.text_muted, close ? WHITE : c.text, t)};
}

Response caption_response(Ui& ui, float left, float top, std::string_view label) {
    const Rect box = Rect::from_min_size({left, top}, {CAPTION_W, CAPTION_H});
    // The id is built from the left edge in hundredths of a pixel (1234.56 gives 123456), so each
    // button placed at its own x keeps a stable id across frames.
    Response r = ui.interact(box, Id::from("caption").with(static_cast<std::uint64_t>(std::lround(left * 100))),
                             Sense::clicks());
    widgets::describe_button(r, label);
    return r;
}

void square_outline(Painter& p, Rect box, Vec2 shift, float width, Color32 colour) {
    p.rect_stroke(box.shrink(GLYPH_INSET).translate(shift), 2.0f, Stroke{width, colour},
                  StrokeKind::Middle);
}

// With no total known, the arc is an indeterminate sweep that repeats every 1/0.6 s and is held
// within 0.02–0.98 so it never vanishes or closes. Otherwise it shows done/total.
void scan_indicator(Ui& ui, const ThemeColors& c, const UiState& state, float x, float cy) {
    Painter& p = ui.painter();
    float f;
    if (state.scan_total == 0)
        f = std::clamp(static_cast<float>(std::fmod(0.6 * ui.ctx().time(), 1.0)), 0.02f, 0.98f);
    else
        f = static_cast<float>(static_cast<double>(state.scan_done) /
                               static_cast<double>(state.scan_total));
    const Vec2 centre{x + 117.0f, cy};
    p.circle_stroke(centre, 8.0f, Stroke{2.0f, c.surface_alt});
    // A done count above the total still draws no more than a full circle.
    const float m = std::min(f, 1.0f);
    if (m > 0.0f) {
        // About 48 segments for a full circle, with at least 2: m = 0.5 gives 24.
        const int n = std::max(static_cast<int>(std::ceil(48.0f * m)), 2);
        std::vector<Vec2> pts;
        for (int i = 0; i <= n; ++i) {
            // Angles start at -90°, the top of the circle, and sweep 360° times m.
            const float a = (-90.0f + (static_cast<float>(i) / n) * 360.0f * m) *
                            std::numbers::pi_v<float> / 180.0f;
            pts.push_back({centre.x + 8.0f * std::cos(a), centre.y + 8.0f * std::sin(a)});
        }
        p.polyline(pts, Stroke{2.0f, c.accent});
    }
    const std::string text =
        state.scan_total == 0
            ? std::string("Looking for music…")
            : "Adding music · " + std::to_string(state.scan_done) + " of " + std::to_string(state.scan_total);
    p.text({x + 132.0f, cy}, Align2::left_center(), text, FontId::regular(12.0f), c.text_faint);
    // A repaint is requested every frame while the indicator shows, so the sweep keeps moving.
    ui.ctx().request_repaint();
}

// Centred in the title bar, lw wide and 26 px high, drawing a magnifier, a hint text and the Ctrl
// K key caps; a click opens the command palette.
void launcher(Ui& ui, const ThemeColors& c, Rect tr, float cy, float lw, UiState& state) {
    const float xc = (tr.left() + tr.right()) / 2.0f;
    const Rect r = Rect::from_min_max({xc - lw / 2.0f, cy - 13.0f}, {xc + lw / 2.0f, cy + 13.0f});
    Response resp = ui.interact(r, ui.make_id("title_launcher"), Sense::clicks());
    widgets::describe_button(resp, "Search or jump to a command, Ctrl K");
    Painter& p = ui.painter();
    if (resp.has_focus)
        p.rect_stroke(r.expand(2.0f), 15.0f, Stroke{1.5f, c.accent}, StrokeKind::Outside);
    const float t = motion::anim_bool(ui.ctx(), resp.id, resp.hovered, motion::HOVER);
    p.rect_filled(r, 13.0f, mix(c.surface, c.surface_hover, t));
    p.rect_stroke(r, 13.0f, Stroke{1.0f, mix(c.border, c.border_strong, t)}, StrokeKind::Inside);
    const Color32 k = mix(c.text_faint, c.text_muted, t);
    const float rad = 0.27f * 13.0f;
    const Vec2 mc{r.left() + 16.0f - 1.2f, cy - 1.2f};
    p.circle_stroke(mc, rad, Stroke{1.7f, k});
    // The handle runs along the 45° diagonal from the magnifier's rim to 3.12 px beyond it.
    const float d0 = 0.707f * rad, d1 = 0.707f * (rad + 3.12f);
    p.line_segment({mc.x + d0, mc.y + d0}, {mc.x + d1, mc.y + d1}, Stroke{1.9f, k});
    p.text({r.left() + 30.0f, cy}, Align2::left_center(), "Search or jump to…",
           FontId::regular(12.0f), k);
    // key_cap returns the width it used, so "K" is placed 3 px after the "Ctrl" cap.
    const float w = widgets::key_cap(p, c, r.right() - 58.0f, cy, "Ctrl");
    widgets::key_cap(p, c, r.right() - 58.0f + w + 3.0f, cy, "K");
    if (resp.hovered)
        ui.ctx().set_cursor(CursorIcon::PointingHand);
    if (resp.clicked)
        state.palette_open = true;
}

} // namespace

// The restore glyph is two overlapping squares shifted apart; maximize is a single square.
Response caption_button(Ui& ui, const ThemeColors& c, float left, float top,
                        std::string_view label, bool restore) {
    Response r = caption_response(ui, left, top, label);
    const CaptionLook look = caption_frame(ui, c, r, false);
    Painter& p = ui.painter();
    if (!restore) {
        square_outline(p, r.rect, {0, 0}, 1.4f, look.glyph);
    } else {
        square_outline(p, r.rect, {1.8f, -1.8f}, 1.3f, look.glyph);
        square_outline(p, r.rect, {-1.2f, 1.2f}, 1.4f, look.glyph);
    }
    return r;
}

void title_bar(Ui& ui, Rect tr, UiState& state, const UiSnapshot& snap, const ThemeColors& c,
               const std::optional<Texture>& logo, ActionList& actions,
               app::WindowDrag* window) {
    const bool mini = snap.compact_mode;
    const float C = caption_width(mini);
    const float x0 = tr.left(), y0 = tr.top(), x1 = tr.right(), y1 = tr.bottom();
    const float cy = (y0 + y1) / 2.0f;
    Painter& p = ui.painter();

    p.rect_filled(tr, 0.0f, c.panel);

    // The drag area stops before the caption buttons, so pressing a button does not start a window
    // move.
    Response drag = ui.interact(Rect::from_min_max({x0, y0}, {x1 - C, y1}),
                                ui.make_id("title_drag"), Sense::click_and_drag());
    // Without a window handle, dragging does nothing.
    if (drag.drag_started && window)
        window->begin_move();
    if (drag.double_clicked && !mini)
        actions.push_back(Action{Action::ToggleMaximize{}});

    float x = x0 + 16.0f;
    if (logo) {
        p.image(toolkit::TextureId{static_cast<std::uintptr_t>(logo->id)},
                Rect::from_min_max({x, cy - 11.0f}, {x + 22.0f, cy + 11.0f}),
                Rect::from_min_max({0, 0}, {1, 1}), WHITE);
        x += 30.0f;
    }
    p.text({x, cy}, Align2::left_center(), "Fenwa Music", FontId::semibold(13.5f), c.neutral);

    if (state.scan_status && !mini)
        scan_indicator(ui, c, state, x, cy);

    const float lw = launcher_width(x1 - x0, mini);
    // The launcher is left out when there is no more than 120 px for it.
    if (lw > 120.0f)
        launcher(ui, c, tr, cy, lw, state);

    float left = x1 - C;
    {
        Response r = caption_response(ui, left, y0, "Minimize");
        const CaptionLook look = caption_frame(ui, c, r, false);
        p.line_segment({r.rect.left() + 13.8f, cy}, {r.rect.right() - 13.8f, cy},
                       Stroke{1.4f, look.glyph});
        if (r.hovered)
            ui.ctx().show_tooltip(r.id, "Minimize");
        if (r.clicked)
            actions.push_back(Action{Action::Minimize{}});
        left += CAPTION_W;
    }
    {
        // The glyph is an outline with a block in its lower-right part: filled in the full window,
        // outlined in the mini player.
        Response r = caption_response(ui, left, y0, mini ? "Leave mini player" : "Mini player");
        const CaptionLook look = caption_frame(ui, c, r, false);
        const Rect outline = r.rect.shrink(GLYPH_INSET);
        p.rect_stroke(outline, 2.0f, Stroke{1.4f, look.glyph}, StrokeKind::Middle);
        const Rect block = Rect::from_min_max(
            {outline.left() + 0.45f * outline.width(), outline.top() + 0.44f * outline.height()},
            outline.max - Vec2{1.6f, 1.6f});
        if (mini)
            p.rect_stroke(block, 1.0f, Stroke{1.2f, look.glyph}, StrokeKind::Middle);
        else
            p.rect_filled(block, 1.0f, look.glyph);
        if (r.hovered)
            ui.ctx().show_tooltip(r.id, mini ? "Back to the full window"
                                         : "Mini player  ·  just the controls");
        if (r.clicked)
            actions.push_back(Action{Action::ToggleMiniPlayer{}});
        left += CAPTION_W;
    }
    if (!mini) {
        Response r = caption_button(ui, c, left, y0,
                                    snap.maximized ? "Restore window" : "Maximize", snap.maximized);
        if (r.hovered)
            ui.ctx().show_tooltip(r.id, snap.maximized ? "Restore" : "Maximize");
        if (r.clicked)
            actions.push_back(Action{Action::ToggleMaximize{}});
        left += CAPTION_W;
    }
    {
        Response r = caption_response(ui, left, y0, "Close");
        const CaptionLook look = caption_frame(ui, c, r, true);
        const Rect g = r.rect.shrink(13.8f);
        p.line_segment(g.min, g.max, Stroke{1.4f, look.glyph});
        p.line_segment({g.right(), g.top()}, {g.left(), g.bottom()}, Stroke{1.4f, look.glyph});
        // The tooltip says close goes to the notification area only when the tray option is on and
        // a tray is available.
        if (r.hovered)
            ui.ctx().show_tooltip(r.id, snap.minimize_to_tray && snap.tray_available
                                        ? "Close to the notification area"
                                        : "Close");
        if (r.clicked)
            actions.push_back(Action{Action::CloseWindow{}});
    }

    // The bottom rule fades towards the accent while playing and back when stopped, animated with
    // 0.34.
    const float e = motion::anim_bool(ui.ctx(), Id::from("chrome_live"), snap.playing, 0.34f);
    p.line_segment({x0, y1}, {x1, y1}, Stroke{1.0f, mix(c.border, with_alpha(c.accent, 70), e)});
}

} // namespace fenwa::ui::chrome
