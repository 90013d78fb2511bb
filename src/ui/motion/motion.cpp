/*
 * Easing curves and timed animations for the interface, built on the toolkit context's
 * `animate_bool` and `animate_value` progress. Each curve clamps its input first, so callers may
 * pass raw or overshooting progress. It also computes the staggered fade-in factors that list rows
 * use after a view change.
 */
#include "ui/motion/motion.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::ui::motion {

namespace {

// NaN maps to 0, so a bad progress value shows the start of an animation rather than propagating.
float clamp01(float t) {
    return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

} // namespace

float ease_out_cubic(float t) {
    t = clamp01(t);
    float u = 1.0f - t;
    return 1.0f - u * u * u;
}

// Example: at t = 0.75, u = 0.5 and the result is 1 - 0.125 / 2 = 0.9375. At t = 0.5 both branches
// give 0.5, so the curve is continuous.
float ease_in_out_cubic(float t) {
    t = clamp01(t);
    if (t < 0.5f)
        return 4.0f * t * t * t;
    float u = 2.0f - 2.0f * t;
    return 1.0f - u * u * u / 2.0f;
}

float anim_bool(toolkit::Context& ctx, toolkit::Id id, bool on, float seconds) {
    return ease_out_cubic(ctx.animate_bool(id, on, seconds));
}

float hover_in(toolkit::Context& ctx, toolkit::Id id, bool hovered) {
    if (hovered)
        return anim_bool(ctx, id, true, HOVER);
    // Resetting with a zero duration drops the stored progress, so the next hover fades in again
    // from 0.
    ctx.animate_bool(id, false, 0.0f);
    return 0.0f;
}

float anim_bool_smooth(toolkit::Context& ctx, toolkit::Id id, bool on, float seconds) {
    return ease_in_out_cubic(ctx.animate_bool(id, on, seconds));
}

float anim_value(toolkit::Context& ctx, toolkit::Id id, float target, float seconds) {
    return ctx.animate_value(id, target, seconds);
}

float stagger_progress(double seconds_since_view_change) {
    // The negated test also sends NaN to 0, not only zero and negative values.
    if (!(seconds_since_view_change > 0.0))
        return 0.0f;
    return static_cast<float>(std::min(seconds_since_view_change / STAGGER_SECONDS, 1.0));
}

float stagger(float t, std::size_t index) {
    if (t >= 1.0f)
        return 1.0f;
    // The delay is capped at index 14. Rows from 14 on share the last start, 0.45 into the fade.
    float k = static_cast<float>(std::min<std::size_t>(index, 14));
    // Each row fades over 0.55 of the progress after its delay. Example: index 7 at t = 0.5 starts
    // at 0.225, so x = 0.275 / 0.55 = 0.5 and the factor is 1 - 0.5^3 = 0.875.
    float x = clamp01((t - 0.45f * k / 14.0f) / 0.55f);
    float u = 1.0f - x;
    return 1.0f - u * u * u;
}

} // namespace fenwa::ui::motion
