/*
 * Drives the toolkit's interaction layer through the test harness by feeding synthetic pointer,
 * key and assistive events frame by frame. Each test then checks what a control sees: its Response
 * flags, click and double-click counts, focus-ring shapes and accessibility registry entries. An
 * input shows up in the Response of the frame that processes it, so the tests run frame or frames
 * after each input step before asserting.
 */
#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::ui::toolkit {
namespace {

// A bare control: a rectangle that senses clicks, names itself to the registry and draws a
// focus ring while it has keyboard focus.
struct Dummy {
    std::string label;
    Rect rect;
    // Response from the latest draw, read by the tests after each frame.
    Response last{};
    // Running totals across frames, so a test can tell a single click from one reported twice.
    int clicks = 0;
    int doubles = 0;

    void draw(Ui& ui) {
        // The id is derived from the label, so two Dummies need distinct labels; find_current then
        // returns this frame's node for that id, which gets the role and label.
        last = ui.interact(rect, ui.make_id(label), Sense::clicks());
        if (AccessNode* n = ui.ctx().access().find_current(last.id)) {
            n->role = Role::Button;
            n->label = label;
        }
        clicks += last.clicked ? 1 : 0;
        doubles += last.double_clicked ? 1 : 0;
        ui.painter().rect_filled(rect, 10.0f, WHITE);
        if (last.has_focus)
            ui.painter().rect_stroke(rect.expand(2.0f), 8.0f, {1.5f, BLACK}, StrokeKind::Outside);
    }
};

TEST(Interact, AClickOverTwoFramesGivesExactlyOneClick) {
    Harness h;
    Dummy d{"Play", Rect::from_min_size({100, 100}, {80, 40})};
    auto body = [&](Ui& ui) { d.draw(ui); };
    h.move_to({120, 120});
    // Two frames let hover settle before the press.
    h.frames(2, body);
    EXPECT_TRUE(d.last.hovered);
    h.press();
    h.frame(body);
    EXPECT_TRUE(d.last.pointer_down_on);
    EXPECT_EQ(d.clicks, 0) << "a click counts on release";
    h.release();
    h.frame(body);
    EXPECT_EQ(d.clicks, 1);
    // Further frames after the release must not report the click again.
    h.frames(3, body);
    EXPECT_EQ(d.clicks, 1);
}

TEST(Interact, APressReleasedOutsideOrDraggedAwayIsNoClick) {
    Harness h;
    Dummy d{"Play", Rect::from_min_size({100, 100}, {80, 40})};
    auto body = [&](Ui& ui) { d.draw(ui); };
    h.move_to({120, 120});
    h.frame(body);
    h.press();
    h.frame(body);
    // Moving off the control before release cancels the click, even though the press began on it.
    h.move_to({400, 400});
    h.frame(body);
    h.release();
    h.frame(body);
    EXPECT_EQ(d.clicks, 0);
    // A press that began elsewhere and ends on the control is no click either.
    h.press();
    h.frame(body);
    h.move_to({120, 120});
    h.frame(body);
    h.release();
    h.frame(body);
    EXPECT_EQ(d.clicks, 0);
}

TEST(Interact, ADoubleClickCountsEachClickAndReportsTheDoubleOnce) {
    Harness h;
    Dummy d{"Row", Rect::from_min_size({10, 10}, {300, 46})};
    auto body = [&](Ui& ui) { d.draw(ui); };
    h.move_to({50, 30});
    // One frame to hover before the first click.
    h.frame(body);
    h.click({50, 30}, body);
    // A second click one pixel away and soon after completes a double; each click is still counted
    // on its own.
    h.click({51, 30}, body);
    EXPECT_EQ(d.clicks, 2);
    EXPECT_EQ(d.doubles, 1);
    // A third click soon after starts a new pair instead of making a second double.
    h.click({51, 30}, body);
    EXPECT_EQ(d.clicks, 3);
    EXPECT_EQ(d.doubles, 1);
    // Clicks farther apart in time are two single clicks.
    h.clock().advance(std::chrono::seconds(1));
    h.frame(body, 0.5);
    h.click({51, 30}, body);
    EXPECT_EQ(d.doubles, 1);
}

TEST(Interact, ALaterControlOnTopTakesTheHoverAndTheClick) {
    Harness h;
    Dummy under{"Under", Rect::from_min_size({100, 100}, {200, 100})};
    Dummy over{"Over", Rect::from_min_size({150, 120}, {60, 40})};
    auto body = [&](Ui& ui) {
        under.draw(ui);
        over.draw(ui);
    };
    h.move_to({170, 140});
    h.frames(2, body);
    // Both rects contain the pointer, but only the one drawn later, which lies on top, is hovered.
    EXPECT_FALSE(under.last.hovered);
    EXPECT_TRUE(under.last.contains_pointer);
    EXPECT_TRUE(over.last.hovered);
    h.click({170, 140}, body);
    EXPECT_EQ(over.clicks, 1);
    EXPECT_EQ(under.clicks, 0);
    // Beside the upper control the lower one is reachable.
    h.move_to({110, 110});
    h.frame(body);
    EXPECT_TRUE(under.last.hovered);
    EXPECT_FALSE(over.last.hovered);
}

TEST(Interact, TabAndArrowKeysMoveFocusWhichDrawsTheRingAndEnterClicks) {
    Harness h;
    Dummy a{"A", Rect::from_min_size({10, 10}, {80, 40})};
    Dummy b{"B", Rect::from_min_size({110, 10}, {80, 40})};
    Dummy c{"C", Rect::from_min_size({10, 70}, {80, 40})};
    auto body = [&](Ui& ui) {
        a.draw(ui);
        b.draw(ui);
        c.draw(ui);
    };
    // Counts focus rings by the width and kind Dummy uses for them; the controls' white fills are
    // a different shape type.
    auto rings = [&] {
        int n = 0;
        for (auto* s : h.shapes().all<shape::RectStroke>())
            n += s->kind == StrokeKind::Outside && s->stroke.width == 1.5f;
        return n;
    };
    h.frame(body);
    EXPECT_EQ(rings(), 0);
    // The first Tab focuses the first control in draw order.
    h.tap(Key::Tab, body);
    EXPECT_TRUE(a.last.has_focus);
    EXPECT_EQ(rings(), 1);
    h.tap(Key::ArrowRight, body);
    EXPECT_TRUE(b.last.has_focus);
    EXPECT_FALSE(a.last.has_focus);
    auto ring = h.shapes().all<shape::RectStroke>().at(0);
    EXPECT_EQ(ring->rect, b.rect.expand(2.0f));
    h.tap(Key::ArrowDown, body);
    EXPECT_TRUE(c.last.has_focus) << "down from B lands on the control below";
    h.tap(Key::Tab, body, Modifiers::shift_only());
    EXPECT_TRUE(b.last.has_focus);
    // Enter and Space each click the focused control and no other.
    h.tap(Key::Enter, body);
    EXPECT_EQ(b.clicks, 1);
    h.tap(Key::Space, body);
    EXPECT_EQ(b.clicks, 2);
    EXPECT_EQ(a.clicks + c.clicks, 0);
    // Escape clears focus, so no ring is drawn.
    h.tap(Key::Escape, body);
    EXPECT_EQ(rings(), 0);
    // The registry told assistive technology about the focus changes and the clicks.
    h.tap(Key::Tab, body);
    EXPECT_TRUE(h.access().find("A")->focused);
}

TEST(Interact, TheRegistryListsControlsAndAnAssistiveClickActivatesOne) {
    Harness h;
    Dummy a{"Shuffle", Rect::from_min_size({10, 10}, {80, 40})};
    Dummy b{"Repeat", Rect::from_min_size({110, 10}, {80, 40})};
    auto body = [&](Ui& ui) {
        a.draw(ui);
        b.draw(ui);
    };
    h.frame(body);
    const AccessNode* node = h.access().find("Repeat", Role::Button);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->rect, b.rect);
    EXPECT_TRUE(node->enabled);
    EXPECT_TRUE(node->focusable);
    const Id id = node->id;
    // The assistive click is queued in the harness and handled during the next frame.
    h.assist({id, AccessAction::Click});
    h.frame(body);
    EXPECT_EQ(b.clicks, 1);
    EXPECT_EQ(a.clicks, 0);
    // Exactly one event is logged, for the clicked control.
    ASSERT_EQ(h.access().events().size(), 1u);
    EXPECT_EQ(h.access().events()[0].id, id);
    // The request was answered in its frame and is gone.
    h.frame(body);
    EXPECT_EQ(b.clicks, 1);
    // Ids are stable from frame to frame.
    EXPECT_EQ(h.access().find("Repeat")->id, id);
}

TEST(Interact, ADisabledScopeIgnoresInputAndPaintsAtHalfOpacity) {
    Harness h;
    Dummy d{"Save", Rect::from_min_size({10, 10}, {80, 40})};
    // Controls inside add_enabled(false, ...) ignore input and paint at half opacity.
    auto body = [&](Ui& ui) { ui.add_enabled(false, [&](Ui& inner) { d.draw(inner); }); };
    h.move_to({20, 20});
    h.frame(body);
    h.click({20, 20}, body);
    EXPECT_FALSE(d.last.hovered);
    EXPECT_EQ(d.clicks, 0);
    auto fills = h.shapes().all<shape::RectFilled>();
    ASSERT_EQ(fills.size(), 1u);
    // The white fill comes out faded by half, because the disabled scope applies to everything
    // painted inside it.
    EXPECT_EQ(fills[0]->color, WHITE.faded(0.5f));
    EXPECT_FALSE(h.access().find("Save")->enabled);

    // Lying over an enabled control, it still keeps the pointer from reaching it, and Tab
    // passes it by.
    Dummy under{"Row", Rect::from_min_size({0, 0}, {300, 100})};
    Dummy other{"Other", Rect::from_min_size({0, 200}, {80, 40})};
    auto stacked = [&](Ui& ui) {
        under.draw(ui);
        ui.add_enabled(false, [&](Ui& inner) { d.draw(inner); });
        other.draw(ui);
    };
    // under is drawn first and d over it, so d sits on top at (20, 20) and swallows the click even
    // while disabled.
    h.frames(2, stacked);
    h.click({20, 20}, stacked);
    EXPECT_EQ(under.clicks, 0);
    EXPECT_EQ(d.clicks, 0);
    // From no focus, the first Tab lands on under and the second on other; d is skipped.
    h.tap(Key::Tab, stacked);
    h.tap(Key::Tab, stacked);
    EXPECT_TRUE(other.last.has_focus);
    EXPECT_FALSE(d.last.has_focus);
}

TEST(Interact, TooltipsWaitForThePointerToRest) {
    Harness h;
    Rect r = Rect::from_min_size({10, 10}, {80, 40});
    auto body = [&](Ui& ui) {
        ui.interact(r, ui.make_id("tip"), Sense::clicks()).on_hover_text("Mute  ·  M");
    };
    h.move_to({20, 20});
    h.frame(body);
    // A rest of 0.2 after the first frame is too short; the tooltip shows only after the following
    // 0.3 frame.
    h.frame(body, 0.2);
    EXPECT_TRUE(h.ctx().tooltips_shown().empty());
    h.frame(body, 0.3);
    ASSERT_EQ(h.ctx().tooltips_shown().size(), 1u);
    EXPECT_EQ(h.ctx().tooltips_shown()[0], "Mute  ·  M");
    // Moving the pointer hides the tooltip again.
    h.move_to({30, 20});
    h.frame(body);
    EXPECT_TRUE(h.ctx().tooltips_shown().empty());
}

TEST(Interact, DragsStartPastTheClickDistanceAndEndWithoutAClick) {
    Harness h;
    Rect r = Rect::from_min_size({10, 10}, {200, 40});
    Response last;
    int started = 0, stopped = 0, clicks = 0;
    auto body = [&](Ui& ui) {
        last = ui.interact(r, ui.make_id("row"), Sense::click_and_drag());
        started += last.drag_started;
        stopped += last.drag_stopped;
        clicks += last.clicked;
    };
    h.move_to({20, 20});
    h.frame(body);
    h.press();
    h.frame(body);
    // Four pixels of travel stays within the click distance, so no drag starts; at 20 pixels one
    // does.
    h.move_to({24, 20});
    h.frame(body);
    EXPECT_EQ(started, 0);
    h.move_to({40, 20});
    h.frame(body);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(last.dragged);
    h.release();
    h.frame(body);
    EXPECT_EQ(stopped, 1);
    // A release that ends a drag reports drag_stopped and no click.
    EXPECT_EQ(clicks, 0);
}

} // namespace
} // namespace fenwa::ui::toolkit
