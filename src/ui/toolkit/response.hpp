#pragma once

// What a control learns from one frame's interaction with its rectangle.

#include "ui/toolkit/geometry.hpp"
#include "ui/toolkit/id.hpp"

#include <optional>
#include <string_view>

namespace fenwa::ui::toolkit {

class Context;

// What a region reacts to. Clicks and drags make it focusable by the keyboard.
struct Sense {
    bool click = false;
    bool drag = false;
    bool focusable = false;

    static constexpr Sense hover() { return {}; }
    static constexpr Sense clicks() { return {true, false, true}; }
    static constexpr Sense drags() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
    static constexpr Sense focusable_only() { return {false, false, true}; }
    constexpr bool interactive() const { return click || drag; }
};

enum class CursorIcon : unsigned char {
    Default,
    PointingHand,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNwSe,
    ResizeNeSw,
    ResizeAll,
    Text,
    NotAllowed,
};

struct Response {
    Context* ctx = nullptr;
    Id id;
    Rect rect;
    Sense sense;
    bool enabled = true;
    bool contains_pointer = false;
    bool hovered = false;
    bool clicked = false; // primary click, Enter or Space while focused, or an assistive click
    bool secondary_clicked = false;
    bool double_clicked = false;
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    bool pointer_down_on = false; // the primary button went down on this control and is held
    bool has_focus = false;
    bool gained_focus = false;
    bool changed = false;
    std::optional<Vec2> interact_pointer_pos;

    void mark_changed() { changed = true; }
    // Shows `text` as the tooltip once the pointer has rested on the control.
    Response& on_hover_text(std::string_view text);
    // The pointer's shape while it is over the control.
    Response& on_hover_cursor(CursorIcon icon);
    void request_focus();
    void surrender_focus();
};

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::CursorIcon;
using toolkit::Response;
using toolkit::Sense;
} // namespace fenwa::ui
