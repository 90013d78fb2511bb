/*
 * Tests the arithmetic that picks the visible row range and a virtualised scroll area that builds
 * only the rows in view. It also checks a popup and a context menu opened and closed through their
 * entries, and a text field that takes typed characters. The menu tests step extra frames after
 * each click before checking whether a menu is open.
 */
#include "ui/toolkit/harness.hpp"
#include "ui/toolkit/menu.hpp"
#include "ui/toolkit/scroll.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace fenwa::ui::toolkit {
namespace {

TEST(Scroll, RowsInView) {
    // Arguments are offset, view height, row height and row count, and the result is the half-open
    // range [first, last); at offset 0 a 100-tall view over 50-tall rows shows rows 0 and 1.
    EXPECT_EQ(rows_in_view(0, 100, 50, 10), (std::pair<std::size_t, std::size_t>{0, 2}));
    // At offset 75, first is 75 / 50 rounded down to 1 and last is 175 / 50 = 3.5 rounded up to 4.
    EXPECT_EQ(rows_in_view(75, 100, 50, 10), (std::pair<std::size_t, std::size_t>{1, 4}));
    // The end is capped at the row count, 10.
    EXPECT_EQ(rows_in_view(450, 100, 50, 10), (std::pair<std::size_t, std::size_t>{9, 10}));
    // A negative offset clamps to 0.
    EXPECT_EQ(rows_in_view(-5, 100, 50, 3), (std::pair<std::size_t, std::size_t>{0, 2}));
    // A zero row height or no rows gives an empty range.
    EXPECT_EQ(rows_in_view(0, 100, 0, 10), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(rows_in_view(0, 100, 50, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(Scroll, FixedRowsDrawOnlyTheRowsInViewAndFollowTheOffset) {
    Harness h;
    std::size_t first = 99, last = 99;
    std::vector<Response> rows;
    int clicked = -1;
    std::optional<float> offset;
    auto body = [&](Ui& ui) {
        Ui area =
            ui.child(Rect::from_min_size({0, 0}, {300, 200}), Layout::top_down(), ui.make_id("a"));
        area.set_spacing({0, 0});
        auto sa = ScrollArea::vertical().id_salt("tracks").auto_shrink(false);
        if (offset)
            sa.vertical_scroll_offset(*offset);
        sa.show_rows(area, 50.0f, 1000, [&](Ui& inner, std::size_t f, std::size_t l) {
            first = f;
            last = l;
            rows.clear();
            for (std::size_t i = f; i < l; ++i) {
                rows.push_back(
                    inner.allocate_response({inner.available_width(), 50.0f}, Sense::clicks()));
                if (rows.back().clicked)
                    clicked = static_cast<int>(i);
            }
        });
    };
    h.frames(2, body);
    EXPECT_EQ(first, 0u);
    // A 200-tall view over 50-tall rows shows rows 0 to 3.
    EXPECT_EQ(last, 4u);
    // Offset 5000 is 100 rows of 50; it is reset afterwards so later frames keep the area's own
    // scroll state.
    offset = 5000.0f;
    h.frames(2, body);
    offset.reset();
    EXPECT_EQ(first, 100u);
    ASSERT_FALSE(rows.empty());
    // The first row drawn lines up with the area's top, because 5000 falls exactly on a row
    // boundary.
    EXPECT_FLOAT_EQ(rows[0].rect.min.y, 0.0f);
    h.click({100, 60}, body);
    // y 60 falls in the second visible row (50 to 100), which is row 101.
    EXPECT_EQ(clicked, 101);
}

TEST(Menu, PopupAndContextMenuOpenAndCloseFromAnEntry) {
    Harness h;
    bool open_popup = false, open_context = false;
    int picked = -1;
    auto body = [&](Ui& ui) {
        Response anchor = ui.interact(Rect::from_min_size({10, 10}, {80, 40}), ui.make_id("more"),
                                      Sense::clicks());
        open_popup = popup_below(ui, anchor, ui.make_id("more_menu"), [&](Ui& m) {
            if (menu_item(m, "Edit album details").clicked) {
                picked = 0;
                // close_menu closes the open popup from inside its own entry.
                close_menu();
            }
            menu_separator(m);
            // The third argument marks the entry selected, as the registry reports below.
            menu_item(m, "Play next", true);
        });
        Response row = ui.interact(Rect::from_min_size({10, 300}, {400, 46}), ui.make_id("row"),
                                   Sense::clicks());
        open_context = context_menu(ui, row, [&](Ui& m) {
            if (menu_item(m, "Show in folder").clicked)
                picked = 1;
        });
    };
    h.move_to({20, 20});
    h.frames(2, body);
    EXPECT_FALSE(open_popup);
    h.click({20, 20}, body);
    h.frames(3, body);
    EXPECT_TRUE(open_popup);
    const AccessNode* entry = h.access().find("Edit album details", Role::Button);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(h.access().find("Play next")->selected, true);
    Vec2 at = entry->rect.center();
    h.move_to(at);
    h.frames(2, body);
    h.click(at, body);
    EXPECT_EQ(picked, 0);
    h.frames(2, body);
    EXPECT_FALSE(open_popup);

    h.move_to({50, 320});
    h.frame(body);
    // A secondary click on the row opens its context menu.
    h.click({50, 320}, body, PointerButton::Secondary);
    h.frames(3, body);
    EXPECT_TRUE(open_context);
    EXPECT_NE(h.access().find("Show in folder"), nullptr);
}

TEST(Menu, TextFieldTakesTypingWithoutFormatting) {
    Harness h;
    std::string text;
    TextFieldOutput out;
    bool focus = true;
    auto body = [&](Ui& ui) {
        out = text_field(ui, ui.make_id("search"), text, "Search songs", 240.0f, focus);
        // Focus is requested only in the first frame.
        focus = false;
    };
    h.frames(2, body);
    // Characters go straight into ImGui's input queue, and the field must store them as typed,
    // with no formatting.
    ImGui::GetIO().AddInputCharactersUTF8("%s %n é");
    h.frame(body);
    EXPECT_EQ(text, "%s %n é");
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(h.access().find("Search songs", Role::TextField)->role, Role::TextField);
}

} // namespace
} // namespace fenwa::ui::toolkit
