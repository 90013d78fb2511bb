#pragma once

// The motion of the whole interface: hover fades, press shrink, switches, sheets, progress
// fractions and the staggered fade-in of list rows, all through the toolkit's animations.

#include "ui/toolkit/context.hpp"

#include <cstddef>

namespace fenwa::ui::motion {

// Standard durations, in seconds.
inline constexpr float PRESS = 0.07f;
inline constexpr float VIZ = 0.09f;
inline constexpr float HOVER = 0.11f;
inline constexpr float FRACTION = 0.14f;
inline constexpr float SELECT = 0.18f;
inline constexpr float TOAST_IN = 0.22f;
inline constexpr float SCAN = 0.25f;
inline constexpr float PANEL = 0.26f;
inline constexpr float LIVE = 0.34f;
// The staggered fade-in of a list after a view is entered.
inline constexpr float STAGGER_SECONDS = 0.42f;

// With t clamped to 0..1: 1 - (1 - t)^3.
float ease_out_cubic(float t);
// With t clamped to 0..1: 4t^3 below 0.5, else 1 - (2 - 2t)^3 / 2.
float ease_in_out_cubic(float t);

// 0 settled off, 1 settled on; in between, ease_out_cubic of the linear progress.
float anim_bool(toolkit::Context& ctx, toolkit::Id id, bool on, float seconds);
// Fades in over 0.11 s while hovered; drops to 0 at once when the hover ends.
float hover_in(toolkit::Context& ctx, toolkit::Id id, bool hovered);
// As anim_bool, shaped by ease_in_out_cubic.
float anim_bool_smooth(toolkit::Context& ctx, toolkit::Id id, bool on, float seconds);
// Linear from the value shown to a new target over `seconds`.
float anim_value(toolkit::Context& ctx, toolkit::Id id, float target, float seconds);

// The fade progress of a list: seconds since the view changed over 0.42, in 0..1 (0 while that
// instant lies in the future).
float stagger_progress(double seconds_since_view_change);
// The opacity factor of item `index` (its absolute index in the list) at fade progress `t`.
float stagger(float t, std::size_t index);

} // namespace fenwa::ui::motion
