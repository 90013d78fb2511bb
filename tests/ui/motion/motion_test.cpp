/*
 * Checks the motion helpers: the cubic easing curves, the per-item stagger of list fades, the
 * hover fade that drops at once, and the boolean and value animations. The animations are driven
 * through a Harness frame by frame, and the second argument to frame is the time step in seconds.
 */
#include "ui/motion/motion.hpp"
#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fenwa::ui::motion {
namespace {

using toolkit::Harness;
using toolkit::Id;
using toolkit::Ui;

TEST(Motion, EasingCurves) {
    struct Case {
        float t, out, in_out;
    };
    // ease_out_cubic is 1 - (1 - t)^3, so 0.5 gives 1 - 0.125 = 0.875. ease_in_out_cubic is 4t^3
    // below the middle, so 0.25 gives 0.0625. Inputs below 0 or above 1 clamp to the ends.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},          {1.0f, 1.0f, 1.0f},  {0.5f, 0.875f, 0.5f},
        {0.25f, 0.578125f, 0.0625f}, {-2.0f, 0.0f, 0.0f}, {3.0f, 1.0f, 1.0f},
        {0.75f, 0.984375f, 0.9375f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ease_out_cubic(c.t), c.out) << c.t;
        EXPECT_FLOAT_EQ(ease_in_out_cubic(c.t), c.in_out) << c.t;
    }
    // NaN maps to 0 rather than spreading into the result.
    EXPECT_EQ(ease_out_cubic(std::nanf("")), 0.0f);
}

TEST(Motion, StaggerDelaysEachOfTheFirstFourteenItems) {
    EXPECT_EQ(stagger(1.0f, 0), 1.0f);
    EXPECT_EQ(stagger(1.0f, 500), 1.0f);
    EXPECT_EQ(stagger(0.0f, 0), 0.0f);
    // Index 20 waits like index 14: x = (t - 0.45) / 0.55.
    const float t = 0.6f;
    // With t = 0.6 and a start of 0.45, x is 0.15 / 0.55, about 0.273, and the expected value is
    // the ease-out of that.
    const float x = (t - 0.45f) / 0.55f;
    EXPECT_FLOAT_EQ(stagger(t, 20), 1.0f - std::pow(1.0f - x, 3.0f));
    // Indices past 14 are held at item 14's delay.
    EXPECT_FLOAT_EQ(stagger(t, 20), stagger(t, 14));
    // At t = 0.4 item 20 has not reached its start at 0.45, so it stays at 0.
    EXPECT_EQ(stagger(0.4f, 20), 0.0f) << "items from 14 on start at 0.189 s";
    EXPECT_GT(stagger(0.1f, 1), 0.0f);
    // Item 0 ends its fade at t = 0.55, which is 0.231 s.
    EXPECT_FLOAT_EQ(stagger(0.55f, 0), 1.0f);
    // stagger_progress clamps the result to [0, 1], and 0.21 s gives 0.5. That makes the whole
    // stagger 0.42 s, so t = 0.55 is 0.231 s and t = 0.45 is 0.189 s.
    EXPECT_EQ(stagger_progress(-1.0), 0.0f);
    EXPECT_FLOAT_EQ(stagger_progress(0.21), 0.5f);
    EXPECT_EQ(stagger_progress(9.0), 1.0f);
}

TEST(Motion, HoverFadesInAndDropsAtOnce) {
    Harness h;
    const Id id = Id::from("row");
    bool hovered = false;
    float v = -1.0f;
    auto body = [&](Ui& ui) { v = hover_in(ui.ctx(), id, hovered); };
    h.frame(body);
    EXPECT_EQ(v, 0.0f);
    hovered = true;
    // A zero step only registers the new hover state, so the value is still 0.
    h.frame(body, 0.0);
    EXPECT_EQ(v, 0.0f) << "hovering starts from 0";
    // Half of the fade takes 0.055 s, so the whole fade is 0.11 s. The curve is ease-out.
    h.frame(body, 0.055);
    EXPECT_FLOAT_EQ(v, ease_out_cubic(0.5f));
    EXPECT_GT(h.ctx().repaints_requested(), 0) << "a moving value keeps frames coming";
    h.frame(body, 0.055);
    EXPECT_FLOAT_EQ(v, 1.0f);
    hovered = false;
    h.frame(body, 0.001);
    EXPECT_EQ(v, 0.0f);
    hovered = true;
    // After the value dropped to 0, 0.011 s is a tenth of the fade, which gives
    // ease_out_cubic(0.1).
    h.frame(body, 0.011);
    EXPECT_NEAR(v, ease_out_cubic(0.1f), 1e-4f) << "hovering again fades in from 0";
}

TEST(Motion, BooleanAnimationsReverseFromTheValueReachedAndStartAtTheirTarget) {
    Harness h;
    const Id id = Id::from("switch");
    bool on = true;
    float linear = -1.0f, smooth = -1.0f;
    auto body = [&](Ui& ui) {
        linear = ui.ctx().animate_bool(id, on, 0.18f);
        smooth = anim_bool_smooth(ui.ctx(), id.with("smooth"), on, 0.18f);
    };
    // An id seen for the first time starts at its target, so nothing animates and no repaint is
    // asked for.
    h.frame(body);
    EXPECT_EQ(linear, 1.0f) << "first seen already on: no animation";
    EXPECT_EQ(smooth, 1.0f);
    EXPECT_EQ(h.ctx().repaints_requested(), 0);
    on = false;
    h.frame(body, 0.0);
    // 0.09 s is half of 0.18 s, so both curves sit at 0.5.
    h.frame(body, 0.09);
    EXPECT_NEAR(linear, 0.5f, 1e-4f);
    EXPECT_NEAR(smooth, 0.5f, 1e-4f);
    on = true;
    // Reversing keeps the value reached: 0.5 plus 0.045 / 0.18 = 0.75.
    h.frame(body, 0.045);
    EXPECT_NEAR(linear, 0.75f, 1e-4f) << "reverses from 0.5, not from 0";
    h.frame(body, 0.045);
    EXPECT_NEAR(linear, 1.0f, 1e-4f);
}

TEST(Motion, ValueAnimationsMoveLinearlyFromTheValueShown) {
    Harness h;
    const Id id = Id::from("queue_panel_w");
    float target = 0.0f, v = -1.0f;
    auto body = [&](Ui& ui) { v = anim_value(ui.ctx(), id, target, 0.26f); };
    h.frame(body);
    EXPECT_EQ(v, 0.0f);
    target = 320.0f;
    h.frame(body, 0.0);
    // The move is linear over 0.26 s, so 0.13 s is halfway: 160 of 320.
    h.frame(body, 0.13);
    EXPECT_NEAR(v, 160.0f, 1e-3f);
    target = 0.0f;
    h.frame(body, 0.0);
    // The reverse runs from the 160 shown to 0, again over 0.26 s, so half of it lands on 80.
    h.frame(body, 0.13);
    EXPECT_NEAR(v, 80.0f, 1e-3f) << "from 160 back towards 0 over 0.26 s";
    // 0.13 + 0.2 s passes the 0.26 s duration, so the value ends exactly at the target.
    h.frame(body, 0.2);
    EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace fenwa::ui::motion
