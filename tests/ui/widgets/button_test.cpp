/*
 * Checks the look, size, animation and input behaviour of the button-style widgets by running
 * frames in a Harness, which records every painted shape and the accessibility tree. Each test
 * builds a body lambda that calls the widget and keeps its Response, then replays it frame by
 * frame. A frame's time step drives the animations. Hover and press checks therefore run one frame
 * to register the pointer and more frames for the transition to settle before reading the shapes.
 */
#include "ui/widgets/button.hpp"

#include "ui/theme/apply.hpp"
#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui::widgets {
namespace {

using toolkit::Harness;
namespace shape = toolkit::shape;

// Every test reads its expected colours from this one ice palette, so no colour value is written
// out as a literal.
const ThemeColors C = theme::ice_colors();

// All six buttons go into one frame and one Ui, so they are measured side by side under the same
// fonts.
TEST(Button, SizeRules) {
    Harness h;
    Response empty, ghost, secondary, wide, narrow, primary;
    h.frame([&](Ui& ui) {
        empty = button(ui, C, ButtonKind::Secondary, "");
        ghost = button(ui, C, ButtonKind::Ghost, "Clear queue");
        secondary = button(ui, C, ButtonKind::Secondary, "Clear queue");
        wide = button(ui, C, ButtonKind::Primary, "OK", 200.0f);
        narrow = button(ui, C, ButtonKind::Primary, "Clear queue", 10.0f);
        primary = button(ui, C, ButtonKind::Primary, "Clear queue");
    });
    // An empty label still gets the 40 by 40 minimum box.
    EXPECT_EQ(empty.rect.size(), (Vec2{40, 40}));
    // For the same label, Secondary is 12 wider than Ghost.
    EXPECT_FLOAT_EQ(secondary.rect.width() - ghost.rect.width(), 12.0f);
    EXPECT_FLOAT_EQ(secondary.rect.height(), 40.0f);
    const float label = h.ctx().fonts().measure("Clear queue", FontId::medium(13.5f)).x;
    // Secondary width is the label measured in medium 13.5 plus 36 of padding. A label measuring
    // 70 gives a button 106 wide.
    EXPECT_FLOAT_EQ(secondary.rect.width(), label + 36.0f);
    // A minimum width of 200 wins over the natural width of "OK".
    EXPECT_FLOAT_EQ(wide.rect.width(), 200.0f);
    // A minimum width of 10 is below the natural width, so it has no effect.
    EXPECT_FLOAT_EQ(narrow.rect.width(), primary.rect.width());
    // Each button also registers an accessibility node under its label with the Button role.
    EXPECT_EQ(h.access().find("Clear queue", toolkit::Role::Button)->role, toolkit::Role::Button);
}

TEST(Button, LooksByKindHoverAndDisabled) {
    Harness h;
    Response r;
    bool enabled = true;
    // Wrapping the call in add_enabled lets the test disable the button by flipping `enabled`,
    // without changing the widget call.
    auto body = [&](Ui& ui) {
        ui.add_enabled(enabled,
                       [&](Ui& inner) { r = button(inner, C, ButtonKind::Primary, "Play"); });
    };
    // (20, 20) lies inside the button. The first frame registers the hover, and the two 0.2 s
    // frames let the hover transition finish before shapes are read.
    h.move_to({20, 20});
    h.frame(body);
    h.frames(2, body, 0.2);
    ASSERT_TRUE(r.hovered);
    auto fills = h.shapes().all<shape::RectFilled>();
    // An enabled, hovered Primary button paints exactly two fills. The halo comes first, so
    // fills[0] is the halo.
    ASSERT_EQ(fills.size(), 2u) << "the halo, then the body";
    // The halo grows 4 on every side and uses the accent at alpha 26.
    EXPECT_EQ(fills[0]->rect, r.rect.expand(4.0f));
    EXPECT_EQ(fills[0]->color, theme::with_alpha(C.accent, 26));
    EXPECT_EQ(fills[1]->color, C.accent_hover);
    auto text = h.shapes().all<shape::Text>();
    ASSERT_EQ(text.size(), 1u);
    // The Primary label is drawn in the background colour and centred horizontally on the button.
    EXPECT_EQ(text[0]->color, C.bg);
    EXPECT_EQ(text[0]->rect.center().x, r.rect.center().x);

    // Disabling drops the halo and fades both the fill and the label to half, and the node reports
    // enabled as false.
    enabled = false;
    h.frames(2, body, 0.2);
    fills = h.shapes().all<shape::RectFilled>();
    ASSERT_EQ(fills.size(), 1u) << "no halo";
    EXPECT_EQ(fills[0]->color, C.surface_alt.faded(0.5f));
    EXPECT_EQ(h.shapes().all<shape::Text>()[0]->color, C.text_faint.faded(0.5f));
    EXPECT_FALSE(h.access().find("Play")->enabled);
}

// The body lambda adds r.clicked each frame, so `clicks` counts clicks across the whole sequence.
TEST(Button, PressShrinksByFourPercentWithin70MsAndClicksOnRelease) {
    Harness h;
    Response r;
    int clicks = 0;
    auto body = [&](Ui& ui) {
        r = button(ui, C, ButtonKind::Secondary, "Shuffle");
        clicks += r.clicked;
    };
    // The body is the last filled rect, after any halo, so this reads the scaled body and not the
    // layout rect r.rect.
    auto body_rect = [&] { return h.shapes().all<shape::RectFilled>().back()->rect; };
    h.move_to({30, 20});
    h.frames(2, body);
    // At rest the painted body matches the allocated rect exactly.
    EXPECT_EQ(body_rect(), r.rect);
    h.press();
    // After 35 ms of holding, the width lies strictly between 96% and 100%, so the shrink is still
    // in progress.
    h.frame(body, 0.035);
    EXPECT_GT(body_rect().width(), r.rect.width() * 0.96f);
    EXPECT_LT(body_rect().width(), r.rect.width());
    // At 70 ms the body reaches 96% and stays centred. A 100-wide button would be painted 96 wide
    // while r.rect keeps its 100, so the layout does not move.
    h.frame(body, 0.035);
    EXPECT_NEAR(body_rect().width(), r.rect.width() * 0.96f, 1e-3f);
    EXPECT_EQ(body_rect().center(), r.rect.center());
    // Holding the press alone never counts a click.
    EXPECT_EQ(clicks, 0);
    h.release();
    // The click is reported on the first frame after release.
    h.frame(body, 0.035);
    EXPECT_EQ(clicks, 1);
    // 75 ms after release the body is back to full size.
    h.frame(body, 0.04);
    EXPECT_EQ(body_rect(), r.rect);
}

TEST(Button, KeyboardFocusDrawsTheRingAndActivates) {
    Harness h;
    Response r;
    int clicks = 0;
    auto body = [&](Ui& ui) {
        r = button(ui, C, ButtonKind::Ghost, "Back");
        clicks += r.clicked;
    };
    // The first frame creates the button so that the Tab on the next frame has something to focus.
    h.frame(body);
    h.tap(Key::Tab, body);
    auto rings = h.shapes().all<shape::RectStroke>();
    ASSERT_EQ(rings.size(), 1u);
    // The focus ring is the rect grown by 2, drawn as a 1.5 accent stroke outside the edge with
    // corner radius 12.
    EXPECT_EQ(rings[0]->rect, r.rect.expand(2.0f));
    EXPECT_EQ(rings[0]->stroke, (Stroke{1.5f, C.accent}));
    EXPECT_EQ(rings[0]->kind, StrokeKind::Outside);
    EXPECT_EQ(rings[0]->radius, CornerRadius(12.0f));
    // Enter on the focused button counts exactly one click.
    h.tap(Key::Enter, body);
    EXPECT_EQ(clicks, 1);
}

TEST(ToggleRow, LayoutSwitchAndDescription) {
    // The test runs once without an icon and once with one. The expected title x moves from 12 to
    // 38, so the icon takes 26 of the row.
    for (bool with_icon : {false, true}) {
        Harness h;
        bool clicked = false;
        bool on = true;
        auto body = [&](Ui& ui) {
            // The 500 by 300 child area sits at the origin, so every expected coordinate below is
            // absolute.
            Ui area = ui.child(Rect::from_min_size({0, 0}, {500, 300}), Layout::top_down(),
                               ui.make_id("area"));
            clicked = toggle_row(area, C,
                                 with_icon ? std::optional<IconPainter>(icon_moon) : std::nullopt,
                                 "Gapless playback", "Start the next song without a gap.", on);
        };
        h.frame(body);
        auto texts = h.shapes().all<shape::Text>();
        ASSERT_EQ(texts.size(), 2u);
        // The title is centred at y 13.5, and the description is centred between 29 and 54, which
        // is y 41.5.
        EXPECT_FLOAT_EQ(texts[0]->rect.min.x, with_icon ? 38.0f : 12.0f);
        EXPECT_FLOAT_EQ(texts[0]->rect.center().y, 13.5f);
        EXPECT_FLOAT_EQ(texts[1]->rect.center().y, (29.0f + 54.0f) / 2.0f);
        EXPECT_EQ(texts[1]->color, C.text_faint);
        // On: the knob sits at the track's right - 11, in on_accent_deep.
        auto knobs = h.shapes().all<shape::Circle>();
        ASSERT_EQ(knobs.size(), 1u);
        // The knob centre works out to 500 - 32 + 20 - 11 = 477.
        EXPECT_FLOAT_EQ(knobs[0]->center.x, 500.0f - 32.0f + 20.0f - 11.0f);
        EXPECT_EQ(knobs[0]->fill, C.on_accent_deep);
        const auto* node = h.access().find("Gapless playback", toolkit::Role::CheckBox);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->selected, true);
        // The whole 500 by 54 row is one CheckBox node, selected because `on` is true.
        EXPECT_EQ(node->rect.size(), (Vec2{500, 54}));
        // A click at (100, 20) lands on the label area, not the switch, and still reports true.
        // The next frame reports false again, so the return value lasts only one frame.
        h.click({100, 20}, body);
        EXPECT_TRUE(clicked);
        h.frame(body);
        EXPECT_FALSE(clicked);
        // Flipping the setting moves the knob over 0.18 s, eased in and out.
        on = false;
        // The zero-length frame registers the new state before any time passes. After 0.09 s, half
        // of the 0.18 s travel, the knob is expected at 468.
        h.frame(body, 0.0);
        h.frame(body, 0.09);
        EXPECT_NEAR(h.shapes().all<shape::Circle>()[0]->center.x, 500.0f - 32.0f, 1e-3f);
    }
}

// The long label goes into a 90-wide area so that it has to be cut. "Flat" goes into a 600-wide
// area where it fits.
TEST(PresetChip, WidthIsCappedByTheAvailableSpaceAndTheLabelCut) {
    Harness h;
    Response small, big;
    h.frame([&](Ui& ui) {
        Ui narrow =
            ui.child(Rect::from_min_size({0, 0}, {90, 100}), Layout::top_down(), ui.make_id("n"));
        big = preset_chip(narrow, C, "Acoustic late night", true);
        Ui roomy = ui.child(Rect::from_min_size({0, 200}, {600, 100}), Layout::top_down(),
                            ui.make_id("w"));
        small = preset_chip(roomy, C, "Flat", false);
    });
    // The long chip's width is capped at the 90 available.
    EXPECT_FLOAT_EQ(big.rect.width(), 90.0f);
    // The chip that fits is as wide as its label in medium 12.5 plus 24 of padding.
    EXPECT_FLOAT_EQ(small.rect.width(),
                    h.ctx().fonts().measure("Flat", FontId::medium(12.5f)).x + 24.0f);
    auto texts = h.shapes().all<shape::Text>();
    ASSERT_EQ(texts.size(), 2u);
    // The cut label ends in an ellipsis and is at most 66 wide, which is 90 minus the 24 of
    // padding.
    EXPECT_TRUE(texts[0]->text.ends_with("…"));
    EXPECT_LE(texts[0]->rect.width(), 66.0f);
    EXPECT_EQ(texts[0]->color, C.accent_text) << "selected on first appearance, no fade";
    // Light themes: the label stays readable on the selected fill.
    for (const char* accent : {"ice", "gold", "violet"}) {
        // The snow palette is built with each of the three accents, and the selected label must
        // use that palette's on_accent_deep.
        const ThemeColors light = theme::colors_for("snow", accent);
        Harness lh;
        lh.frame([&](Ui& ui) { preset_chip(ui, light, "Flat", true); });
        EXPECT_EQ(lh.shapes().all<shape::Text>()[0]->color, light.on_accent_deep) << accent;
    }
    // The accessibility name puts "Equalizer preset" in front of the label, and the node is a
    // CheckBox whose selected flag follows the argument.
    const auto* node = h.access().find("Equalizer preset Acoustic late night");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role, toolkit::Role::CheckBox);
    EXPECT_EQ(node->selected, true);
    EXPECT_EQ(h.access().find("Equalizer preset Flat")->selected, false);
}

TEST(TrashAndKeyCap, Sizes) {
    Harness h;
    Response trash;
    float narrow = 0, wide = 0;
    h.frame([&](Ui& ui) {
        // At glyph size 18 the trash button still takes a 40 by 40 box.
        trash = trash_button(ui, 18.0f, "Remove from queue", C.text_faint, C.danger,
                             C.surface_hover, C.accent);
        // key_cap returns the width it painted. A one-letter cap like "I" falls back to the
        // minimum of 24.
        narrow = key_cap(ui.painter(), C, 300, 300, "I");
        wide = key_cap(ui.painter(), C, 300, 340, "Ctrl");
    });
    EXPECT_EQ(trash.rect.size(), (Vec2{40, 40}));
    auto lines = h.shapes().all<shape::Line>();
    ASSERT_GE(lines.size(), 2u);
    const Vec2 c = trash.rect.center();
    // The first two lines start 3.5 inside the top and left edges of a 22-wide box centred on the
    // button.
    EXPECT_FLOAT_EQ(lines[0]->a.y, c.y - 11.0f + 3.5f) << "the glyph is 22 across at any size";
    EXPECT_FLOAT_EQ(lines[1]->a.x, c.x - 11.0f + 3.5f);
    EXPECT_EQ(h.access().find("Remove from queue")->role, toolkit::Role::Button);
    EXPECT_EQ(narrow, 24.0f);
    // A longer label such as "Ctrl" gets its width in medium 11.5 plus 14.
    EXPECT_FLOAT_EQ(wide, h.ctx().fonts().measure("Ctrl", FontId::medium(11.5f)).x + 14.0f);
}

TEST(CardHeading, TitleDescriptionAndSpace) {
    Harness h;
    theme::apply(h.ctx(), C); // the item spacing between the labels is the theme's 8
    Rect after;
    h.frame([&](Ui& ui) {
        card_heading(ui, C, "Sound", "Output device, equalizer and volume cap.");
        after = ui.allocate_space({10, 10});
    });
    auto texts = h.shapes().all<shape::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->font, FontId::regular(14));
    EXPECT_EQ(texts[1]->font, FontId::regular(12));
    // The title and the description are separated by exactly the theme's item spacing of 8.
    EXPECT_FLOAT_EQ(texts[1]->rect.min.y - texts[0]->rect.max.y, 8.0f);
    // After the description come 4 of extra space plus the 8 of item spacing, 12 in all, before
    // the next widget.
    EXPECT_FLOAT_EQ(after.min.y - texts[1]->rect.max.y, 4.0f + 8.0f);
}

} // namespace
} // namespace fenwa::ui::widgets
