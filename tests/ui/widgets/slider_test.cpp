/*
 * Tests the slider through a Fixture that owns a Harness and the slider's value. The tests cover
 * keyboard steps, assistive requests, the accessibility description, pointer click and drag, and
 * the emphasised look. Fixture::body places a 200-wide slider in a child area at (100, 100). Any
 * new value it returns is written back into `value`, so state carries from frame to frame the way
 * a real caller's would.
 */
#include "ui/widgets/slider.hpp"

#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fenwa::ui::widgets {
namespace {

using toolkit::AccessAction;
using toolkit::AssistiveRequest;
using toolkit::Harness;
namespace shape = toolkit::shape;

const ThemeColors C = theme::ice_colors();

// A slider from `min` to `max` at (100, 100), 200 wide, whose value the test holds.
struct Fixture {
    Harness h;
    // `value` is fed to the slider each frame, and `out` holds only the last frame's returned new
    // value, empty when nothing changed.
    float value;
    float min, max;
    bool emphasized = false;
    Response r;
    std::optional<float> out;

    Fixture(float v, float lo, float hi) : value(v), min(lo), max(hi) {}

    void body(Ui& ui) {
        Ui area = ui.child(Rect::from_min_size({100, 100}, {300, 100}), Layout::top_down(),
                           ui.make_id("area"));
        auto [resp, nv] = slider(area, C, 200.0f, value, min, max, C.accent, emphasized);
        r = resp;
        out = nv;
        if (nv)
            value = *nv;
    }
    // The lambda captures `this`, so the Fixture must stay where it is while the harness runs it.
    Harness::Body fn() {
        return [this](Ui& ui) { body(ui); };
    }
    // The first frame creates the slider, and the Tab on the next frame focuses it. A failed
    // ASSERT here returns only from this helper.
    void focus() {
        h.frame(fn());
        h.tap(Key::Tab, fn());
        ASSERT_TRUE(r.has_focus);
    }
    // Keys held down together for one frame, then released.
    void keys(std::initializer_list<Key> ks, Modifiers mods = {}) {
        // Modifiers apply to the press frame and are cleared before the release frame.
        h.set_modifiers(mods);
        for (Key k : ks)
            h.key_down(k);
        h.frame(fn());
        for (Key k : ks)
            h.key_up(k);
        h.set_modifiers({});
        h.frame(fn());
    }
};

TEST(Slider, KeyTable) {
    struct Case {
        const char* name;
        float start;
        std::initializer_list<Key> keys;
        Modifiers mods;
        float expect;
    };
    const Modifiers none{}, shift = Modifiers::shift_only(), ctrl = Modifiers::ctrl_only();
    // The third flag is alt and the fourth is command.
    const Modifiers alt{false, false, true, false}, cmd{false, false, false, true};
    // One step is 0.05 of a 0..1 range, and shift makes it 0.005. Ctrl, alt or command block the
    // key. Home and End jump to the ends, End wins over an arrow in the same frame, and right wins
    // over left. Results are clamped: 0.98 + 0.05 gives 1.0.
    const Case cases[] = {
        {"right adds a step", 0.5f, {Key::ArrowRight}, none, 0.55f},
        {"up adds a step", 0.5f, {Key::ArrowUp}, none, 0.55f},
        {"left takes a step", 0.5f, {Key::ArrowLeft}, none, 0.45f},
        {"down takes a step", 0.5f, {Key::ArrowDown}, none, 0.45f},
        {"shift makes it a tenth", 0.0f, {Key::ArrowRight}, shift, 0.005f},
        {"ctrl blocks", 0.5f, {Key::ArrowRight}, ctrl, 0.5f},
        {"alt blocks", 0.5f, {Key::ArrowRight}, alt, 0.5f},
        {"command blocks", 0.5f, {Key::End}, cmd, 0.5f},
        {"home", 0.5f, {Key::Home}, none, 0.0f},
        {"end", 0.5f, {Key::End}, none, 1.0f},
        {"end wins over left", 0.5f, {Key::End, Key::ArrowLeft}, none, 1.0f},
        {"right wins over left", 0.5f, {Key::ArrowLeft, Key::ArrowRight}, none, 0.55f},
        {"clamped at the top", 0.98f, {Key::ArrowRight}, none, 1.0f},
        {"clamped at the bottom", 0.02f, {Key::ArrowDown}, none, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.start, 0.0f, 1.0f);
        f.focus();
        f.keys(c.keys, c.mods);
        EXPECT_NEAR(f.value, c.expect, 1e-6f);
        EXPECT_TRUE(f.r.has_focus) << "arrows stay with the slider";
    }
}

TEST(Slider, AssistiveRequests) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value, min, max;
        std::vector<std::pair<AccessAction, double>> requests;
        float expect;
        bool changed;
    };
    // All requests are queued between the two frames and applied together. Two increments and one
    // decrement net one step, 0.55. A balanced pair leaves out empty. With min 2, max 4 and a NaN
    // value, the value starts at 2 and one step of 5% of the range, 0.1, gives 2.1.
    const Case cases[] = {
        {"two up one down",
         0.5f,
         0,
         1,
         {{AccessAction::Increment, 0}, {AccessAction::Increment, 0}, {AccessAction::Decrement, 0}},
         0.55f,
         true},
        {"balanced",
         0.5f,
         0,
         1,
         {{AccessAction::Increment, 0}, {AccessAction::Decrement, 0}},
         0.5f,
         false},
        {"set value", 0.5f, 0, 1, {{AccessAction::SetValue, 0.25}}, 0.25f, true},
        {"set value clamps and the last wins",
         0.5f,
         0,
         1,
         {{AccessAction::SetValue, 0.25}, {AccessAction::SetValue, 7.0}},
         1.0f,
         true},
        {"infinity is ignored", 0.5f, 0, 1, {{AccessAction::SetValue, inf}}, 0.5f, false},
        {"NaN is ignored", 0.5f, 0, 1, {{AccessAction::SetValue, nan}}, 0.5f, false},
        {"min equals max", 3.0f, 3, 3, {{AccessAction::Increment, 0}}, 3.0f, true},
        {"min above max acts as min", 3.0f, 3, 1, {{AccessAction::Increment, 0}}, 3.0f, true},
        {"a NaN value acts as min", nan, 2, 4, {{AccessAction::Increment, 0}}, 2.1f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.value, c.min, c.max);
        f.h.frame(f.fn());
        for (auto [action, v] : c.requests)
            f.h.assist(AssistiveRequest{f.r.id, action, v});
        f.h.frame(f.fn());
        EXPECT_EQ(f.out.has_value(), c.changed);
        if (c.changed) {
            EXPECT_NEAR(*f.out, c.expect, 1e-5f);
        }
        // The value fed back into the slider never ends up NaN, even in the case that starts from
        // NaN.
        EXPECT_FALSE(std::isnan(f.value));
    }
}

TEST(Slider, DescriptionOffersActionsByValue) {
    Fixture f(0.0f, 0.0f, 1.0f);
    f.h.frame(f.fn());
    const auto* node = f.h.access().find("Value", toolkit::Role::Slider);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, 0.0);
    EXPECT_EQ(node->min, 0.0);
    EXPECT_EQ(node->max, 1.0);
    EXPECT_NEAR(*node->step, 0.05, 1e-7);
    EXPECT_TRUE(node->supports(AccessAction::SetValue));
    EXPECT_TRUE(node->supports(AccessAction::Increment));
    // At the minimum, Decrement is not offered, while SetValue and Increment are.
    EXPECT_FALSE(node->supports(AccessAction::Decrement));

    Fixture same(2.0f, 2.0f, 2.0f);
    same.h.frame(same.fn());
    node = same.h.access().find("Value", toolkit::Role::Slider);
    // When min equals max, no actions are offered at all.
    EXPECT_TRUE(node->actions.empty());
    // The fraction is 0: only the track is painted.
    EXPECT_EQ(same.h.shapes().all<shape::RectFilled>().size(), 1u);
}

TEST(Slider, PointerClickAndDrag) {
    Fixture f(0.5f, 10.0f, 20.0f);
    f.h.frame(f.fn());
    // The range is 10..20 over x 100 to 300. A click at x 100 gives exactly 10, x 200 gives 15,
    // and x 900 is clamped to 20.
    f.h.click({100, 120}, f.fn());
    EXPECT_EQ(f.value, 10.0f) << "a click at the far left sets min exactly";
    f.h.move_to({200, 120});
    f.h.press();
    f.h.frame(f.fn());
    EXPECT_FLOAT_EQ(f.value, 15.0f);
    f.h.move_to({900, 120});
    f.h.frame(f.fn());
    EXPECT_EQ(f.value, 20.0f) << "dragging past the right edge sets max";
    EXPECT_TRUE(f.r.changed);
    f.h.release();
    f.h.frame(f.fn());
    // After release, the second frame returns no new value and changed is false.
    f.h.frame(f.fn());
    EXPECT_FALSE(f.r.changed);
    EXPECT_FALSE(f.out.has_value());
}

TEST(Slider, EmphasisThickensTheTrackAndShowsTheKnob) {
    Fixture f(0.5f, 0.0f, 1.0f);
    f.h.frame(f.fn());
    auto track = f.h.shapes().all<shape::RectFilled>();
    ASSERT_EQ(track.size(), 2u);
    // The plain track is 4 tall with no knob.
    EXPECT_FLOAT_EQ(track[0]->rect.height(), 4.0f);
    EXPECT_TRUE(f.h.shapes().all<shape::Circle>().empty());
    Fixture e(0.5f, 0.0f, 1.0f);
    e.emphasized = true;
    e.h.frame(e.fn());
    track = e.h.shapes().all<shape::RectFilled>();
    // Emphasis makes the track 6 tall with radius 3. The fill reaches x 100 + 0.5 × 200 = 200.
    EXPECT_FLOAT_EQ(track[0]->rect.height(), 6.0f);
    EXPECT_EQ(track[0]->radius, CornerRadius(3.0f));
    EXPECT_FLOAT_EQ(track[1]->rect.max.x, 200.0f) << "filled half of 200 from x 100";
    auto knob = e.h.shapes().all<shape::Circle>();
    ASSERT_EQ(knob.size(), 2u);
    // The knob is a radius-7 accent halo at alpha 60 under a radius-5 dot in the background
    // colour.
    EXPECT_EQ(knob[0]->radius, 7.0f);
    EXPECT_EQ(knob[0]->fill, theme::with_alpha(C.accent, 60));
    EXPECT_EQ(knob[1]->radius, 5.0f);
    EXPECT_EQ(knob[1]->fill, C.bg);
}

} // namespace
} // namespace fenwa::ui::widgets
