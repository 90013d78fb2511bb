#pragma once

// Scroll areas: an ImGui child window with the toolkit's own layout inside. The body lays out
// in a Ui whose maximum rectangle starts at the scrolled content's top; the area tells ImGui
// how tall the content was so that its scroll bar and the wheel work as stock.

#include "ui/toolkit/ui.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace fenwa::ui::toolkit {

struct ScrollOutput {
    Rect inner_rect;   // the visible part of the area
    Vec2 content_size; // what the body used
    float offset = 0.0f;
};

class ScrollArea {
public:
    static ScrollArea vertical() { return ScrollArea(); }

    // The salt of the area's id within the enclosing Ui.
    ScrollArea& id_salt(std::string salt) {
        salt_ = std::move(salt);
        return *this;
    }
    ScrollArea& max_height(float h) {
        max_height_ = h;
        return *this;
    }
    // When true (the default) the area is only as tall as its content, up to the maximum; when
    // false it keeps its full size.
    ScrollArea& auto_shrink(bool on) {
        auto_shrink_ = on;
        return *this;
    }
    // Scrolls to this offset in this frame.
    ScrollArea& vertical_scroll_offset(float y) {
        offset_ = y;
        return *this;
    }

    ScrollOutput show(Ui& ui, const std::function<void(Ui&)>& body);
    // Fixed-row mode: rows `row_pitch` apart (the row height plus the item spacing); the body
    // draws only the rows in view, [first, last), laid out from the first row's top.
    ScrollOutput show_rows(Ui& ui, float row_pitch, std::size_t total_rows,
                           const std::function<void(Ui&, std::size_t, std::size_t)>& body);

private:
    ScrollOutput run(Ui& ui, const std::function<Vec2(Ui&, float, float)>& body);

    std::string salt_ = "scroll";
    std::optional<float> max_height_;
    bool auto_shrink_ = true;
    std::optional<float> offset_;
};

// The row range [first, last) in view for a scroll offset and a visible height.
std::pair<std::size_t, std::size_t> rows_in_view(float offset, float visible_height,
                                                 float row_pitch, std::size_t total_rows);

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::ScrollArea;
} // namespace fenwa::ui
