/*
 * Lays out controls inside a region. Each Ui keeps a cursor within its maximum rectangle;
 * allocate_space hands out rectangles, moves the cursor and grows min_rect_ to cover what was
 * taken. Nested regions are copies made by child or child_at_cursor. When the nested body is done,
 * adopt moves the parent's cursor past the space the inner region used. Sensing goes through the
 * Context with this scope's clip rectangle, enabled flag, layer and accessibility parent.
 * RootPanel opens a borderless ImGui window over the main viewport, builds the root Ui from that
 * window, and ends the window in its destructor.
 */
#include "ui/toolkit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace fenwa::ui::toolkit {

namespace {

// The height of a row that `horizontal` lays out: the height of the interface's controls.
constexpr float ROW_HEIGHT = 40.0f;

} // namespace

// When a layer is given, the painter's clip starts at that ImGui window's clip rectangle; without
// one it is unbounded.
Ui::Ui(Context& ctx, Id id, Rect max_rect, Layout layout, Layer layer, ImDrawList* draw_list,
       Recorder* recorder)
    : ctx_(&ctx), id_(id), max_rect_(max_rect), min_rect_(Rect::nothing()), cursor_(max_rect.min),
      layout_(layout), layer_(layer),
      painter_(draw_list, &ctx.fonts(),
               layer ? Rect{{layer->ClipRect.Min.x, layer->ClipRect.Min.y},
                            {layer->ClipRect.Max.x, layer->ClipRect.Max.y}}
                     : Rect::everything(),
               recorder) {
    // Spacing is read from the ImGui style once, here. A later style change does not reach an
    // existing Ui unless set_spacing is called.
    ImVec2 s = ImGui::GetStyle().ItemSpacing;
    spacing_ = {s.x, s.y};
}

// The gap is counted only after the first item, as in allocate_space. In a left-to-right row the
// height is the whole maximum height, whatever the cursor's y.
Vec2 Ui::available_size() const {
    if (layout_.direction == Direction::TopDown) {
        float gap = any_item_ ? spacing_.y : 0.0f;
        return {std::max(max_rect_.max.x - cursor_.x, 0.0f),
                std::max(max_rect_.max.y - cursor_.y - gap, 0.0f)};
    }
    float gap = any_item_ ? spacing_.x : 0.0f;
    return {std::max(max_rect_.max.x - cursor_.x - gap, 0.0f), max_rect_.height()};
}

void Ui::set_clip_rect(Rect clip) {
    painter_.set_clip_rect(clip);
}

// Each call halves the opacity again, so disabling twice paints at a quarter. Children made
// afterwards copy both the flag and the opacity.
void Ui::disable() {
    enabled_ = false;
    painter_.set_opacity(painter_.opacity() * 0.5f);
}

// Negative sizes clamp to zero. Top-down example: the cursor y is 100, spacing is 8 and one item
// already exists; a 20-high item gets y 108..128 and the cursor moves to 128.
Rect Ui::allocate_space(Vec2 size) {
    size = {std::max(size.x, 0.0f), std::max(size.y, 0.0f)};
    Rect r;
    if (layout_.direction == Direction::TopDown) {
        float y = cursor_.y + (any_item_ ? spacing_.y : 0.0f);
        r = Rect::from_min_size({cursor_.x, y}, size);
        cursor_.y = r.max.y;
    } else {
        float x = cursor_.x + (any_item_ ? spacing_.x : 0.0f);
        // Wrap example: max x is 300, the cursor is at 250 and spacing is 8. A 60-wide item would
        // start at 258 and end at 318, past 300, so it starts a new row at min.x, row_height_ plus
        // the vertical spacing lower. The first item never wraps, even if it is too wide.
        if (layout_.wrap) {
            if (any_item_ && x + size.x > max_rect_.max.x) {
                cursor_ = {max_rect_.min.x, cursor_.y + row_height_ + spacing_.y};
                row_height_ = 0.0f;
                x = cursor_.x;
            }
            r = Rect::from_min_size({x, cursor_.y}, size);
            row_height_ = std::max(row_height_, size.y);
        } else {
            // With an infinite maximum height there is no centre, so the item's top sits at the
            // cursor.
            float centre = std::isfinite(max_rect_.height()) ? max_rect_.center().y
                                                             : cursor_.y + size.y / 2.0f;
            r = Rect::from_min_size({x, centre - size.y / 2.0f}, size);
        }
        cursor_.x = r.max.x;
    }
    any_item_ = true;
    min_rect_ = min_rect_.union_with(r);
    return r;
}

Response Ui::allocate_response(Vec2 size, Sense sense) {
    Rect r = allocate_space(size);
    return interact(r, next_auto_id(), sense);
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
    return ctx_->interact(rect, clip_rect(), id, sense, enabled_, layer_, access_parent_);
}

// Moves only the cursor. It neither marks an item nor grows min_rect_, so the next item still gets
// its usual gap.
void Ui::add_space(float amount) {
    if (layout_.direction == Direction::TopDown)
        cursor_.y += amount;
    else
        cursor_.x += amount;
}

// The copy keeps the painter (its clip and opacity), the enabled flag, the spacing and the
// accessibility parent. It resets the layout state and restarts automatic ids at 0 under the new
// id.
Ui Ui::child(Rect rect, Layout layout, Id id) const {
    Ui c = *this;
    c.id_ = id;
    c.max_rect_ = rect;
    c.min_rect_ = Rect::nothing();
    c.cursor_ = rect.min;
    c.layout_ = layout;
    c.any_item_ = false;
    c.row_height_ = 0.0f;
    c.auto_id_ = 0;
    return c;
}

// The child starts where the next item would, after the gap, and reaches the parent's far corner.
// A non-wrapping row is cut to ROW_HEIGHT, so its items centre in a 40-high band.
Ui Ui::child_at_cursor(Layout layout, Id id) const {
    Vec2 start = cursor_;
    if (any_item_) {
        if (layout_.direction == Direction::TopDown)
            start.y += spacing_.y;
        else
            start.x += spacing_.x;
    }
    Rect rect{start, max_rect_.max};
    if (layout.direction == Direction::LeftToRight && !layout.wrap)
        rect.max.y = start.y + ROW_HEIGHT;
    return child(rect, layout, id);
}

// An inner region that took nothing leaves the parent untouched, not even its gap. Otherwise the
// used space runs from the inner start, so the gap is counted, to the far corner of its items. A
// non-wrapping row always counts its full height.
void Ui::adopt(const Ui& inner) {
    if (!inner.any_item_)
        return;
    Rect used{inner.max_rect_.min, inner.min_rect_.max};
    if (inner.layout_.direction == Direction::LeftToRight && !inner.layout_.wrap)
        used.max.y = std::max(used.max.y, inner.max_rect_.max.y);
    if (layout_.direction == Direction::TopDown)
        cursor_.y = used.max.y;
    else
        cursor_.x = used.max.x;
    any_item_ = true;
    min_rect_ = min_rect_.union_with(used);
}

// The cleaned text is used for measuring, painting and the accessible label alike; `cleaned` owns
// the storage the view then points at. The accessibility node is filled only if interact
// registered one for this id.
Response Ui::label(std::string_view text, FontId font, Color32 color) {
    std::string cleaned;
    if (needs_single_line(text)) {
        cleaned = single_line(text);
        text = cleaned;
    }
    Vec2 size = fonts().measure(text, font);
    Rect r = allocate_space(size);
    painter_.text(r.min, Align2::left_top(), text, font, color);
    Response resp = interact(r, next_auto_id(), Sense::hover());
    if (AccessNode* n = ctx_->access().find_current(resp.id)) {
        n->role = Role::Label;
        n->label = std::string(text);
    }
    return resp;
}

// Padding, border and rounding are pushed just around Begin, which applies them to this window,
// and popped right after so they stay off nested windows. The flags keep the panel from scrolling,
// moving or coming to the front.
RootPanel::RootPanel(Context& ctx, const char* name, Recorder* recorder) {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav |
        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleVar(3);
    Rect full = Rect::from_min_size({vp->Pos.x, vp->Pos.y}, {vp->Size.x, vp->Size.y});
    // The root id is hashed from the window name. The layer and draw list are those of the window
    // just begun.
    ui_.emplace(ctx, Id::from(std::string_view(name)), full, Layout::top_down(),
                ImGui::GetCurrentWindow(), ImGui::GetWindowDrawList(), recorder);
}

// Pairs with the Begin in the constructor.
RootPanel::~RootPanel() {
    ImGui::End();
}

} // namespace fenwa::ui::toolkit
