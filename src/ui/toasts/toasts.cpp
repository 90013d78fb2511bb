/*
 * Draws the live toasts as a stack of cards, newest at the bottom, each fading and sliding by its
 * age, and handles their Undo buttons. show_toasts walks UiState::toasts from last to first. For
 * each toast it wraps the message, places the card above the previous one, and stops once the next
 * card would pass the top limit. A clicked Undo is only noted during the loop; after drawing, that
 * toast is moved out of the list and its action copied into the action list, so the vector is not
 * changed while it is being indexed.
 */
#include "ui/toasts/toasts.hpp"

#include "ui/motion/motion.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/describe.hpp"
#include "ui/widgets/text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace fenwa::ui {

namespace {

using toolkit::Align2;
using toolkit::Painter;
using toolkit::Rect;
using toolkit::Stroke;
using toolkit::StrokeKind;

constexpr float FADE_IN = 0.22f;
constexpr float FADE_OUT = 0.45f;
constexpr FontId TOAST_FONT = FontId::regular(13.0f);

// Cubic ease on 0..1 with zero slope at both ends; smoothstep(0.5) = 0.5.
float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// Age in seconds as a float, built from whole seconds plus the nanosecond remainder; a creation
// time after `now` reads as age 0.
float age_of(const Toast& t, util::Instant now) {
    if (now < t.created)
        return 0.0f;
    const auto d = now - t.created;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

// Error toasts take the theme's warning colour rather than danger; Info and any value outside the
// enum fall through to the accent.
Color32 dot_colour(const ThemeColors& c, ToastKind k) {
    switch (k) {
    case ToastKind::Success: return c.success;
    case ToastKind::Error: return c.warning;
    case ToastKind::Info: break;
    }
    return c.accent;
}

} // namespace

// x rises from 0 to 1 over the last FADE_OUT seconds and y from 0 to 1 over the first FADE_IN
// seconds; opacity is the product of the two eased ramps. Example: lifetime 4 and age 3.775 give x
// = 0.225 / 0.45 = 0.5 and y = 1, so opacity is 0.5.
float toast_opacity(float age, float lifetime) {
    const float x = std::clamp((age - (lifetime - FADE_OUT)) / FADE_OUT, 0.0f, 1.0f);
    const float y = std::min(age / FADE_IN, 1.0f);
    return (1.0f - smoothstep(x)) * smoothstep(y);
}

void show_toasts(Ui& ui, UiState& state, const ThemeColors& c, Rect area, ActionList& actions,
                 const util::Clock& clock) {
    if (state.toasts.empty())
        return;
    // Repaints every frame while any toast exists, so fades advance without input.
    ui.ctx().request_repaint();

    // Below 208 px of height a compact layout is used: the area is inset, the clip narrows to it,
    // messages wrap to two lines instead of three, and cards do not slide.
    const bool full = area.height() >= 208.0f;
    Rect used = area;
    if (!full)
        used = Rect::from_min_max({area.left() + 66.0f, area.top() + 52.0f},
                                  {area.right() - 144.0f, area.bottom() - 8.0f});
    Painter painter = ui.painter().with_clip_rect(full ? ui.clip_rect()
                                                       : used.intersect(ui.clip_rect()));
    float stack_bottom = full ? used.bottom() - 128.0f : used.bottom() - 4.0f;
    const float top_limit = full ? used.top() + 52.0f : used.top() + 4.0f;
    const float margin = full ? 32.0f : 12.0f;
    const std::size_t rows = full ? 3 : 2;
    const util::Instant now = clock.now();
    std::optional<std::size_t> undo_at;

    // The newest toast is last in the vector, so iterating backwards draws it at the bottom with
    // older ones above.
    for (std::size_t n = state.toasts.size(); n-- > 0;) {
        const Toast& toast = state.toasts[n];
        const float lifetime = static_cast<float>(toast_lifetime(toast).count());
        const float u = toast_opacity(age_of(toast, now), lifetime);
        // Near-invisible toasts are skipped and take no space, so the stack closes up as a card
        // fades out.
        if (u <= 0.005f)
            continue;
        const bool has_undo = toast.undo != nullptr;
        // The wrap width leaves room for the 58 px of dot and padding and, with Undo, for the 70
        // px button; it never drops below 24 px.
        const float wrap = std::max(24.0f, used.width() - margin - 58.0f - (has_undo ? 70.0f : 0.0f));
        const widgets::Galley g =
            widgets::layout_wrapped(ui.fonts(), toast.message, TOAST_FONT, wrap, rows);
        const float h = std::max(g.size.y + 20.0f, 42.0f);
        const float top = stack_bottom - h;
        // break rather than continue: once a card would cross the top limit, it and every older
        // toast are left undrawn this frame.
        if (top < top_limit)
            break;
        const float w = g.size.x + 58.0f + (has_undo ? 70.0f : 0.0f);
        // A faded card sits up to 8 px lower, so it rises into place as it fades in and sinks as
        // it fades out.
        const float slide = full ? (1.0f - u) * 8.0f : 0.0f;
        const float left = used.center().x - w / 2.0f;
        const Rect card = Rect::from_min_max({left, top + slide}, {left + w, stack_bottom + slide});

        // Four shadow layers, each wider, shifted further down, and 4 alpha weaker than the last;
        // at u = 1 with toast_shadow_alpha 22 they are 22, 18, 14 and 10.
        for (int i = 0; i < 4; ++i) {
            const float a = std::clamp(u * c.toast_shadow_alpha - 4.0f * i, 0.0f, 255.0f);
            painter.rect_filled(card.expand(2.0f * i).translate({0, 1.4f * i}), 10.0f + 2.0f * i,
                                Color32::black_alpha(static_cast<std::uint8_t>(a)));
        }
        painter.rect_filled(card, 10.0f, c.surface.faded(u));
        painter.rect_stroke(card, 10.0f, Stroke{1.0f, c.border_strong.faded(u)},
                            StrokeKind::Inside);
        // The index n is part of the id, so each card and each Undo button keeps its own hover and
        // animation state.
        Response hover = ui.interact(card, ui.make_id("toast").with(static_cast<std::uint64_t>(n)),
                                     Sense::hover());
        widgets::describe_label(hover, toast.message);
        painter.circle_filled({card.left() + 19.0f, card.center().y}, 3.5f,
                              dot_colour(c, toast.kind).faded(u));
        if (!toast.message.empty())
            widgets::paint_galley(painter, {card.left() + 33.0f, card.center().y - g.size.y / 2.0f},
                                  g, c.text.faded(u));
        if (has_undo) {
            const Rect b = Rect::from_center_size({card.right() - 7.0f - 35.0f, card.center().y},
                                                  {70.0f, 40.0f});
            Response r = ui.interact(b, ui.make_id("undo").with(static_cast<std::uint64_t>(n)),
                                     Sense::clicks());
            widgets::describe_button(r, "Undo");
            const float t = motion::anim_bool(ui.ctx(), r.id, r.hovered, motion::HOVER);
            painter.rect_filled(b, 6.0f, theme::mix(TRANSPARENT, c.surface_alt, t).faded(u));
            painter.text(b.center(), Align2::center_center(), "Undo", FontId::medium(13.0f),
                         theme::mix(c.accent, c.accent_text, t).faded(u));
            // The focus ring goes through ui.painter(), so it ignores the toast clip and is not
            // faded.
            if (r.has_focus)
                ui.painter().rect_stroke(b.expand(2.0f), 8.0f, Stroke{1.5f, c.accent},
                                         StrokeKind::Outside);
            if (r.clicked)
                undo_at = n;
        }
        // The next, older card ends 8 px above this one.
        stack_bottom = top - 8.0f;
    }

    // The index is checked against the current size before use; the toast is then moved out,
    // erased, and its undo action copied into `actions`.
    if (undo_at && *undo_at < state.toasts.size()) {
        Toast removed = std::move(state.toasts[*undo_at]);
        state.toasts.erase(state.toasts.begin() + static_cast<std::ptrdiff_t>(*undo_at));
        if (removed.undo)
            actions.push_back(*removed.undo);
    }
}

} // namespace fenwa::ui
