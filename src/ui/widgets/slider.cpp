/*
 * Draws a horizontal slider and collects its new value from pointer, keyboard and screen-reader
 * input. slider paints track, fill and knob from the caller's value and turns a pointer press into
 * a candidate value. It then calls slider_input, which runs slider_screen_reader_actions before
 * reading keys, and a key or screen-reader result replaces the pointer value. Each path passes min
 * and max through sane and results through clamp_to, so std::clamp never gets min above max. The
 * slider keeps no value; the caller stores what comes back and passes it in next frame.
 */
#include "ui/widgets/slider.hpp"

#include "ui/motion/motion.hpp"
#include "ui/widgets/describe.hpp"
#include "ui/widgets/text.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::ui::widgets {

namespace {

// A range that never inverts and a value that is never NaN, so no clamp sees a bad range.
struct Range {
    float min;
    float max;
};

// A NaN min becomes 0, and a NaN or smaller max collapses onto min: (5, 2) becomes (5, 5).
Range sane(float min, float max) {
    if (std::isnan(min))
        min = 0.0f;
    if (std::isnan(max) || max < min)
        max = min;
    return {min, max};
}

float clamp_to(float v, Range r) {
    if (std::isnan(v))
        return r.min;
    return std::clamp(v, r.min, r.max);
}

} // namespace

std::pair<bool, float> slider_screen_reader_actions(toolkit::Context& ctx, const Response& response,
                                                    float value, float min, float max, float step) {
    if (!response.enabled)
        return {false, value};
    const Range range = sane(min, max);
    bool changed = false;
    // Requests are netted: 3 increments and 1 decrement move by 2 steps, and equal counts change
    // nothing. A non-finite step counts as 0, yet the value is still clamped and reported changed.
    int inc = 0, dec = 0;
    const auto requests = ctx.access().requests_for(response.id);
    for (const auto& rq : requests) {
        inc += rq.action == AccessAction::Increment;
        dec += rq.action == AccessAction::Decrement;
    }
    if (inc != dec) {
        const float s = std::isfinite(step) ? step : 0.0f;
        value = clamp_to(value + static_cast<float>(inc - dec) * s, range);
        changed = true;
    }
    // Set-value requests apply after stepping, so the last finite one wins.
    for (const auto& rq : requests) {
        if (rq.action == AccessAction::SetValue && std::isfinite(rq.value)) {
            value = clamp_to(static_cast<float>(rq.value), range);
            changed = true;
        }
    }
    return {changed, value};
}

std::pair<bool, float> slider_input(Ui& ui, const Response& response, float value, float min,
                                    float max, float step) {
    if (!response.enabled)
        return {false, value};
    auto [changed, v] = slider_screen_reader_actions(ui.ctx(), response, value, min, max, step);
    if (!response.has_focus)
        return {changed, v};
    toolkit::Context& ctx = ui.ctx();
    ctx.lock_focus_arrows(response.id);
    toolkit::Input& input = ctx.input();
    const Modifiers mods = input.modifiers;
    // With alt, ctrl or command held, no key is consumed and only the screen-reader result is
    // returned.
    if (mods.alt || mods.ctrl || mods.command)
        return {changed, v};
    const Range range = sane(min, max);
    // Home and End jump to the range ends and take precedence over any screen-reader value this
    // frame.
    if (input.consume_key(mods, Key::Home))
        return {true, range.min};
    if (input.consume_key(mods, Key::End))
        return {true, range.max};
    float s = std::isfinite(step) ? step : 0.0f;
    // Shift gives a tenth of the step; with the slider's range/20 on 0..1 that is 0.005 instead of
    // 0.05.
    if (mods.shift)
        s /= 10.0f;
    // The || short-circuits, so one direction key is consumed per call, and up wins when both
    // directions are pressed.
    const bool up =
        input.consume_key(mods, Key::ArrowRight) || input.consume_key(mods, Key::ArrowUp);
    const bool down =
        input.consume_key(mods, Key::ArrowLeft) || input.consume_key(mods, Key::ArrowDown);
    if (up)
        return {true, clamp_to(v + s, range)};
    if (down)
        return {true, clamp_to(v - s, range)};
    return {changed, v};
}

std::pair<Response, std::optional<float>> slider(Ui& ui, const ThemeColors& c, float width,
                                                 float value, float min, float max, Color32 fill,
                                                 bool emphasized) {
    const Range range = sane(min, max);
    if (std::isnan(value))
        value = range.min;
    width = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
    Response r = ui.allocate_response({width, 40.0f}, Sense::click_and_drag());
    toolkit::Context& ctx = ui.ctx();
    Painter& painter = ui.painter();
    const Rect rect = r.rect;
    const float cy = rect.center().y;

    const bool active = r.hovered || r.pointer_down_on || r.dragged || r.has_focus || emphasized;
    const float a = motion::anim_bool(ctx, r.id.with("active"), active, motion::HOVER);
    // The track is 4 thick at rest and 6 when fully active, with radius rounding from 2 to 3.
    const float t = 4.0f + 2.0f * a;
    const float radius = std::round(t / 2.0f);
    const Rect track{{rect.min.x, cy - t / 2.0f}, {rect.max.x, cy + t / 2.0f}};
    painter.rect_filled(track, radius, c.surface_alt);

    // The value as the caller holds it; a change made this frame shows from the next frame.
    const float f =
        std::clamp((value - range.min) / std::max(range.max - range.min, 1.19209e-7f), 0.0f, 1.0f);
    // No fill is drawn at zero, so an empty slider shows no sliver at the left end.
    if (f > 0.0f)
        painter.rect_filled(Rect{track.min, {rect.min.x + width * f, track.max.y}}, radius, fill);
    // The knob shows only while active: a halo of radius 7a in the fill colour at alpha 60, with a
    // 5a dot in the background colour.
    if (a > 0.01f) {
        const Vec2 knob{rect.min.x + width * f, cy};
        painter.circle_filled(knob, 7.0f * a, theme::with_alpha(fill, 60));
        painter.circle_filled(knob, 5.0f * a, c.bg);
    }

    std::optional<float> out;
    // The pointer sets the value from the press on, as it moves, and on the click.
    if ((r.clicked || r.pointer_down_on || r.dragged) && r.interact_pointer_pos) {
        // The pointer's fraction of the width maps into the range, with width floored at 1; width
        // 200, pointer 50 in and range 0..10 give 2.5.
        float x = (r.interact_pointer_pos->x - rect.min.x) / std::max(width, 1.0f);
        out = range.min + std::clamp(x, 0.0f, 1.0f) * (range.max - range.min);
    }
    const float step = (range.max - range.min) / 20.0f;
    // Keys step from the caller's value, not the pointer's, and a key change replaces the pointer
    // value.
    auto [key_changed, key_value] = slider_input(ui, r, value, range.min, range.max, step);
    if (key_changed)
        out = key_value;
    const float shown = out.value_or(value);
    describe_slider(r, "Value", shown, range.min, range.max, step);
    if (r.has_focus)
        paint_focus_ring(painter, rect, 8.0f, c.accent);
    // The response is marked changed only when the new value differs, though an equal value is
    // still returned in out.
    if (out && *out != value)
        r.mark_changed();
    return {r, out};
}

} // namespace fenwa::ui::widgets
