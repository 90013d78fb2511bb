/*
 * Tests sidebar_item and list_row inside a fixed 240 by 400 area at (20, 20). It covers colours by
 * selection and hover, label truncation next to a count, the hover-driven chevron fade, clamping
 * of opacity, and the accessibility nodes. Each frame rebuilds the same child area, so every row
 * sits at the area's top-left and expected coordinates can be written as absolute numbers.
 */
#include "ui/widgets/nav_rows.hpp"

#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui::widgets {
namespace {

using toolkit::Harness;
namespace shape = toolkit::shape;

const ThemeColors C = theme::ice_colors();
const Rect AREA = Rect::from_min_size({20, 20}, {240, 400});

// The fixed id gives the child the same identity every frame.
Ui area_of(Ui& ui) {
    return ui.child(AREA, Layout::top_down(), ui.make_id("area"));
}

TEST(SidebarItem, ColoursBySelectionAndHover) {
    Harness h;
    bool selected = false;
    Response r;
    auto body = [&](Ui& ui) {
        Ui a = area_of(ui);
        r = sidebar_item(a, C, "Songs", icon_note, selected, std::nullopt);
    };
    h.frame(body);
    // The row fills the area's 240 width and is 36 tall.
    EXPECT_EQ(r.rect, Rect::from_min_size({20, 20}, {240, 36}));
    auto fills = h.shapes().all<shape::RectFilled>();
    ASSERT_EQ(fills.size(), 1u);
    // The background fill is always painted. It is simply fully transparent here.
    EXPECT_EQ(fills[0]->color.a(), 0) << "no background when neither selected nor hovered";
    auto texts = h.shapes().all<shape::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->color, C.text_muted);
    // The label starts 41.5 in from the row's left edge.
    EXPECT_FLOAT_EQ(texts[0]->rect.min.x, 20 + 41.5f);
    EXPECT_EQ(h.access().find("Songs", toolkit::Role::CheckBox)->selected, false);

    // Selected: the accent bar and the selection fill at once, the label in accent even hovered.
    selected = true;
    // (100, 30) is inside the row. The 0.2 s frame lets the hover and selection transitions
    // finish.
    h.move_to({100, 30});
    h.frame(body);
    h.frame(body, 0.2);
    fills = h.shapes().all<shape::RectFilled>();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0]->color, C.selection);
    // The accent bar is 3 wide and 0.56 × 36 = 20.16 tall, centred on the row's middle at y 38, so
    // its top is 38 - 10.08 = 27.92.
    EXPECT_EQ(fills[1]->rect, Rect::from_min_size({20, 38 - 0.28f * 36}, {3, 0.56f * 36}));
    EXPECT_EQ(fills[1]->color, C.accent);
    EXPECT_EQ(h.shapes().all<shape::Text>()[0]->color, C.accent);
    EXPECT_EQ(h.access().find("Songs")->selected, true);

    // Hovered, not selected: the label turns to text; leaving drops the hover at once.
    selected = false;
    h.frame(body, 0.2);
    EXPECT_EQ(h.shapes().all<shape::Text>()[0]->color, C.text);
    h.move_away();
    // A 1 ms frame is enough to reach text_muted, so the label colour does not fade out.
    h.frame(body, 0.001);
    EXPECT_EQ(h.shapes().all<shape::Text>()[0]->color, C.text_muted);
}

TEST(SidebarItem, Counts) {
    struct Case {
        std::optional<std::uint32_t> count;
        const char* text;
    };
    // Zero is still shown as "0", a large count prints in full, and nullopt shows no count at all.
    const Case cases[] = {{0u, "0"}, {1234567u, "1234567"}, {std::nullopt, nullptr}};
    for (const Case& c : cases) {
        Harness h;
        const std::string label = "A playlist with a very long name that cannot fit in the row";
        h.frame([&](Ui& ui) {
            Ui a = area_of(ui);
            sidebar_item(a, C, label, icon_playlist, false, c.count);
        });
        auto texts = h.shapes().all<shape::Text>();
        ASSERT_EQ(texts.size(), c.count ? 2u : 1u);
        EXPECT_TRUE(texts[0]->text.ends_with("…"));
        // With a count, the limit is 260 - 8 - 34 - 8 = 210. Without one it is 244.
        const float limit = AREA.max.x - 8 - (c.count ? 34 : 0) - 8;
        EXPECT_LE(texts[0]->rect.max.x, limit + 0.01f);
        if (c.count) {
            EXPECT_EQ(texts[1]->text, c.text);
            // The count is right-aligned 12 in from the area edge, at x 248.
            EXPECT_FLOAT_EQ(texts[1]->rect.max.x, AREA.max.x - 12);
            EXPECT_LT(texts[0]->rect.max.x, texts[1]->rect.min.x) << "never under the count";
        }
    }
}

TEST(ListRow, FadeChevronAndDescription) {
    Harness h;
    float opacity = 1.0f;
    Response r;
    int clicks = 0;
    auto body = [&](Ui& ui) {
        Ui a = area_of(ui);
        r = list_row(a, C, "Nina Simone", "12 albums", opacity, icon_person);
        clicks += r.clicked;
    };
    h.frame(body);
    EXPECT_EQ(r.rect.size(), (Vec2{240, 58}));
    // Before hover there is at most one path, which can only be the icon.
    EXPECT_TRUE(h.shapes().all<shape::Path>().empty() ||
                h.shapes().all<shape::Path>().size() == 1u);
    // A chevron is recognised as a path with exactly three points.
    auto chevrons = [&] {
        int n = 0;
        for (auto* p : h.shapes().all<shape::Path>())
            n += p->points.size() == 3;
        return n;
    };
    EXPECT_EQ(chevrons(), 0) << "no chevron until hovered";
    // The node name joins "Open", the title and the description.
    const auto* node = h.access().find("Open Nina Simone, 12 albums", toolkit::Role::Button);
    ASSERT_NE(node, nullptr);

    h.move_to({100, 50});
    h.frame(body);
    h.frame(body, 0.2);
    EXPECT_EQ(chevrons(), 1);
    EXPECT_EQ(h.ctx().cursor(), CursorIcon::PointingHand);
    h.move_away();
    // 50 ms after leaving, the chevron is still painted. By 150 ms it is gone.
    h.frame(body, 0.05);
    EXPECT_EQ(chevrons(), 1) << "fades out with the hover";
    h.frame(body, 0.1);
    EXPECT_EQ(chevrons(), 0);

    // Opacity 0 paints nothing visible and still reacts; above 1 counts as 1.
    opacity = 0.0f;
    // At opacity 0 the row still takes the click, while every text and fill is painted with alpha
    // 0.
    h.click({100, 50}, body);
    EXPECT_EQ(clicks, 1);
    for (auto* t : h.shapes().all<shape::Text>())
        EXPECT_EQ(t->color.a(), 0);
    for (auto* f : h.shapes().all<shape::RectFilled>())
        EXPECT_EQ(f->color.a(), 0);
    // An opacity of 7 is treated as 1, so the title gets the full text colour.
    opacity = 7.0f;
    h.frame(body);
    EXPECT_EQ(h.shapes().all<shape::Text>()[0]->color, C.text);
}

} // namespace
} // namespace fenwa::ui::widgets
