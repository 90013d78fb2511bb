#pragma once

// A Ui is a region being laid out: a maximum rectangle, a cursor that moves as controls take
// space (top to bottom, or left to right with vertical centring, optionally wrapping), the
// spacing between items, a clip rectangle, an enabled flag and an id scope.

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/painter.hpp"

#include <optional>
#include <string_view>

namespace fenwa::ui::toolkit {

enum class Direction : unsigned char { TopDown, LeftToRight };

struct Layout {
    Direction direction = Direction::TopDown;
    bool wrap = false;

    static constexpr Layout top_down() { return {Direction::TopDown, false}; }
    // Left to right, each item centred vertically in the row.
    static constexpr Layout left_to_right() { return {Direction::LeftToRight, false}; }
    static constexpr Layout left_to_right_wrapping() { return {Direction::LeftToRight, true}; }
};

class Ui {
public:
    Ui(Context& ctx, Id id, Rect max_rect, Layout layout, Layer layer, ImDrawList* draw_list,
       Recorder* recorder = nullptr);

    Context& ctx() const { return *ctx_; }
    Fonts& fonts() const { return ctx_->fonts(); }
    Painter& painter() { return painter_; }
    const Painter& painter() const { return painter_; }
    Layer layer() const { return layer_; }
    Id id() const { return id_; }

    Rect max_rect() const { return max_rect_; }
    // The part of the maximum rectangle that items have taken so far.
    Rect min_rect() const { return min_rect_; }
    Vec2 cursor() const { return cursor_; }
    void set_cursor(Vec2 c) { cursor_ = c; }
    Vec2 available_size() const;
    float available_width() const { return available_size().x; }
    Vec2 spacing() const { return spacing_; }
    void set_spacing(Vec2 s) { spacing_ = s; }
    Layout layout() const { return layout_; }

    Rect clip_rect() const { return painter_.clip_rect(); }
    void set_clip_rect(Rect clip);
    bool is_rect_visible(Rect r) const { return clip_rect().intersects(r); }

    // A disabled scope ignores input and paints at half opacity.
    bool is_enabled() const { return enabled_; }
    void disable();

    // Ids: this scope's id with a salt, or the next automatic id of this scope.
    Id make_id(std::string_view salt) const { return id_.with(salt); }
    Id make_id(std::uint64_t salt) const { return id_.with(salt); }
    Id next_auto_id() { return id_.with(auto_id_++); }
    // The accessibility node that controls of this scope hang under.
    Id access_parent() const { return access_parent_; }
    void set_access_parent(Id id) { access_parent_ = id; }

    // Takes `size` at the cursor and moves the cursor past it; returns the rectangle.
    Rect allocate_space(Vec2 size);
    // Takes `size` at the cursor and senses it under the next automatic id.
    Response allocate_response(Vec2 size, Sense sense);
    // Senses `rect` under `id` (it takes no space).
    Response interact(Rect rect, Id id, Sense sense);
    void add_space(float amount);

    // A nested region placed at `rect`, with its own layout and id salt; it takes no space.
    Ui child(Rect rect, Layout layout, Id id) const;
    // Runs `body` in a nested region laid out left to right and takes the space it used.
    template <class F> void horizontal(F&& body) { nested(Layout::left_to_right(), body); }
    template <class F> void horizontal_wrapped(F&& body) {
        nested(Layout::left_to_right_wrapping(), body);
    }
    template <class F> void vertical(F&& body) { nested(Layout::top_down(), body); }
    // Runs `body` in a nested region in which every control is disabled.
    template <class F> void add_enabled(bool enabled, F&& body) {
        Ui inner = child_at_cursor(layout_, next_auto_id());
        if (!enabled)
            inner.disable();
        body(inner);
        adopt(inner);
    }

    // A text on one line, taking its measured size.
    Response label(std::string_view text, FontId font, Color32 color);

private:
    Ui child_at_cursor(Layout layout, Id id) const;
    void adopt(const Ui& inner);
    template <class F> void nested(Layout layout, F& body) {
        Ui inner = child_at_cursor(layout, next_auto_id());
        body(inner);
        adopt(inner);
    }

    Context* ctx_;
    Id id_;
    Id access_parent_;
    Rect max_rect_;
    Rect min_rect_;
    Vec2 cursor_;
    Layout layout_;
    Layer layer_;
    Painter painter_;
    Vec2 spacing_;
    bool enabled_ = true;
    bool any_item_ = false;
    float row_height_ = 0.0f; // tallest item of the current row, left to right
    std::uint64_t auto_id_ = 0;
};

// The root panel that covers the whole window: an ImGui window without decorations, so that
// stock popups, menus and tooltips lie above it and scroll areas can nest in it.
class RootPanel {
public:
    explicit RootPanel(Context& ctx, const char* name = "fenwa_root", Recorder* recorder = nullptr);
    ~RootPanel();
    RootPanel(const RootPanel&) = delete;
    RootPanel& operator=(const RootPanel&) = delete;
    Ui& ui() { return *ui_; }

private:
    std::optional<Ui> ui_;
};

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::Layout;
using toolkit::RootPanel;
using toolkit::Ui;
} // namespace fenwa::ui
