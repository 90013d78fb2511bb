/*
 * Turns ImGui's raw input into per-control responses. begin_frame reads input and, from the widget
 * list the previous frame recorded, picks the topmost hovered control, assigns new presses and
 * drags, and moves keyboard focus. Each interact call then records its control for the next frame
 * and reports hover, clicks, drags and focus. end_frame releases finished presses, drops focus
 * that no control claimed, and swaps this frame's widget list in for the next, so hover and press
 * trail drawing order by one frame, with fallbacks for controls new this frame. Long-untouched
 * animations and memory entries are pruned every 600 frames.
 */
#include "ui/toolkit/context.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace fenwa::ui::toolkit {

namespace {

// Entries that no frame touched for this many frames are dropped.
constexpr std::uint64_t FORGET_AFTER_FRAMES = 3600;

float distance(Vec2 a, Vec2 b) {
    return (a - b).length();
}

// Default leaves the switch and ends on the arrow, as does any value not listed.
ImGuiMouseCursor imgui_cursor(CursorIcon icon) {
    switch (icon) {
    case CursorIcon::PointingHand:
        return ImGuiMouseCursor_Hand;
    case CursorIcon::ResizeHorizontal:
        return ImGuiMouseCursor_ResizeEW;
    case CursorIcon::ResizeVertical:
        return ImGuiMouseCursor_ResizeNS;
    case CursorIcon::ResizeNwSe:
        return ImGuiMouseCursor_ResizeNWSE;
    case CursorIcon::ResizeNeSw:
        return ImGuiMouseCursor_ResizeNESW;
    case CursorIcon::ResizeAll:
        return ImGuiMouseCursor_ResizeAll;
    case CursorIcon::Text:
        return ImGuiMouseCursor_TextInput;
    case CursorIcon::NotAllowed:
        return ImGuiMouseCursor_NotAllowed;
    case CursorIcon::Default:
        break;
    }
    return ImGuiMouseCursor_Arrow;
}

} // namespace

// Owns its font set, built at once into the current ImGui atlas; when a renderer backend already
// exists its font texture is remade so the freshly baked atlas reaches it.
Context::Context(host::Context& host, FontFiles fonts)
    : host_(host), own_fonts_(std::make_unique<Fonts>(*ImGui::GetIO().Fonts, std::move(fonts))),
      fonts_(own_fonts_.get()), start_(host.clock().now()) {
    ImGui::GetIO().FontDefault = fonts_->default_font();
    if (ImGui::GetIO().BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// Borrows `shared` without owning it, so it must outlive this context; own_fonts_ stays empty and
// no texture is rebuilt here.
Context::Context(host::Context& host, Fonts& shared)
    : host_(host), fonts_(&shared), start_(host.clock().now()) {
    ImGui::GetIO().FontDefault = fonts_->default_font();
}

Context::~Context() = default;

// bake_pending is false when no new size was asked for, so most frames return at once; a rebuild
// replaces every font pointer, so FontDefault must be reset before the texture is remade.
void Context::prepare_frame() {
    if (!fonts_->bake_pending())
        return;
    ImGui::GetIO().FontDefault = fonts_->default_font();
    if (ImGui::GetIO().BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// Counted so repaints_requested can report it after end_frame.
void Context::request_repaint() {
    ++repaints_;
    host_.request_repaint();
}

void Context::request_repaint_after(std::chrono::milliseconds delay) {
    ++repaints_;
    host_.request_repaint_after(delay);
}

void Context::read_input() {
    ImGuiIO& io = ImGui::GetIO();
    const double now = std::chrono::duration<double>(host_.clock().now() - start_).count();
    // begin_frame has already incremented frame_, so the first frame sees frame_ == 1 and dt 0
    // instead of the time since start; a clock stepping back also gives 0.
    input_.dt = frame_ <= 1 ? 0.0f : static_cast<float>(std::max(now - input_.time, 0.0));
    input_.time = now;
    // ImGui marks an unknown pointer with -FLT_MAX; anything below half of that counts as no
    // pointer.
    if (io.MousePos.x > -FLT_MAX / 2 && io.MousePos.y > -FLT_MAX / 2)
        input_.pointer = Vec2{io.MousePos.x, io.MousePos.y};
    else
        input_.pointer.reset();
    // Three buttons are copied, though presses and drags below track only the first two.
    for (int b = 0; b < 3; ++b) {
        input_.down[b] = io.MouseDown[b];
        input_.pressed[b] = io.MouseClicked[b];
        input_.released[b] = io.MouseReleased[b];
    }
    input_.wheel = {io.MouseWheelH, io.MouseWheel};
    input_.modifiers = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
    input_.keys.clear();
    // While a text field takes typing, keys belong to it.
    if (!io.WantTextInput) {
        // Each toolkit key is mapped to a scancode and polled with repeat, so a held key yields an
        // entry on every repeat; codes outside KeysDown are skipped.
        for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
            int code = scancode_of(static_cast<Key>(k));
            if (code > 0 && code < IM_ARRAYSIZE(io.KeysDown) && ImGui::IsKeyPressed(code, true))
                input_.keys.push_back({static_cast<Key>(k), input_.modifiers, false});
        }
    }

    // Any pointer change, including appearing or leaving, restarts the rest time the tooltip delay
    // is measured from.
    if (input_.pointer != last_pointer_) {
        last_pointer_ = input_.pointer;
        pointer_still_since_ = now;
    }
}

// A null layer is the background, hovered only when ImGui reports no window under the pointer;
// otherwise root windows are compared so child windows count as their layer.
bool Context::layer_hovered(Layer layer) const {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // A stock widget held by the pointer (a scroll bar, a text selection) keeps it.
    if (g.ActiveId != 0 && g.IO.MouseDown[0] && press_[0].is_null())
        return false;
    if (!layer)
        return g.HoveredWindow == nullptr;
    return g.HoveredWindow && g.HoveredWindow->RootWindow == layer->RootWindow;
}

// The pointer points into prev_widgets_ and is valid only until end_frame swaps the lists.
const Context::Widget* Context::prev_widget(Id id) const {
    auto it = prev_index_.find(id);
    return it == prev_index_.end() ? nullptr : &prev_widgets_[it->second];
}

// Walks the previous frame's widgets from last to first, so the first interactive match is the one
// drawn on top; its position is kept for the stacking test non-interactive controls make in
// interact.
void Context::resolve_hover() {
    top_hit_ = Id();
    top_hit_index_ = -1;
    if (!input_.pointer)
        return;
    for (std::size_t i = prev_widgets_.size(); i-- > 0;) {
        const Widget& w = prev_widgets_[i];
        if (w.sense.interactive() && w.rect.contains(*input_.pointer) && layer_hovered(w.layer)) {
            top_hit_ = w.id;
            top_hit_index_ = static_cast<std::ptrdiff_t>(i);
            return;
        }
    }
}

// A press of either of the first two buttons goes to the hovered control, or to the null id over
// nothing, where interact may still hand it to a new control; only the primary button records a
// start position and resets dragging.
void Context::resolve_press() {
    drag_started_now_ = false;
    for (int b = 0; b < 2; ++b) {
        press_claimed_now_[b] = false;
        if (input_.pressed[b]) {
            press_[b] = top_hit_;
            if (b == 0) {
                press_pos_ = input_.pointer.value_or(Vec2{});
                drag_active_ = false;
            }
        }
    }
    if (input_.pressed[0] || input_.pressed[1]) {
        // Keyboard focus shows only while the keyboard drives; a press elsewhere ends it.
        if (!focus_.is_null() && focus_ != top_hit_)
            focus_ = Id();
    }
    // With CLICK_DISTANCE 6, a held press 7 px from its start begins a drag and one 6 px away does
    // not; drag_started_now_ stays true for that one frame only.
    if (!press_[0].is_null() && input_.down[0] && !drag_active_ && input_.pointer &&
        distance(*input_.pointer, press_pos_) > CLICK_DISTANCE) {
        drag_active_ = true;
        drag_started_now_ = true;
    }
}

void Context::move_focus() {
    // Focus order is the previous frame's drawing order, limited to focusable, enabled controls.
    std::vector<const Widget*> order;
    for (const Widget& w : prev_widgets_)
        if (w.sense.focusable && w.enabled)
            order.push_back(&w);
    auto index_of = [&](Id id) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i]->id == id)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    if (order.empty())
        return;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(order.size());
    const std::ptrdiff_t at = index_of(focus_);
    if (input_.consume_key(Modifiers::none(), Key::Tab)) {
        // With n = 3: Tab from index 2 wraps to 0 and from no focus goes to 0; Shift+Tab from 0
        // wraps to 2 and from no focus goes to 2.
        focus_ = order[static_cast<std::size_t>(at < 0 ? 0 : (at + 1) % n)]->id;
        return;
    }
    if (input_.consume_key(Modifiers::shift_only(), Key::Tab)) {
        focus_ = order[static_cast<std::size_t>(at < 0 ? n - 1 : (at + n - 1) % n)]->id;
        return;
    }
    // Escape and the arrows act only when the focused control is in the order.
    if (at < 0)
        return;
    if (input_.consume_key(Modifiers::none(), Key::Escape)) {
        focus_ = Id();
        return;
    }
    // A control that locked its arrows during the last frame keeps them.
    if (arrow_lock_ == focus_)
        return;
    struct Dir {
        Key key;
        Vec2 v;
    };
    const Dir dirs[] = {{Key::ArrowLeft, {-1, 0}},
                        {Key::ArrowRight, {1, 0}},
                        {Key::ArrowUp, {0, -1}},
                        {Key::ArrowDown, {0, 1}}};
    for (const Dir& d : dirs) {
        if (!input_.key_pressed(d.key) || input_.modifiers.any())
            continue;
        // The nearest control whose centre lies in that direction, straight lines first.
        const Vec2 from = order[static_cast<std::size_t>(at)]->rect.center();
        const Widget* best = nullptr;
        float best_score = INF;
        for (const Widget* w : order) {
            if (w->id == focus_)
                continue;
            Vec2 delta = w->rect.center() - from;
            float along = delta.x * d.v.x + delta.y * d.v.y;
            // Anything less than half a pixel ahead is behind or beside and never chosen.
            if (along <= 0.5f)
                continue;
            float across = std::fabs(delta.x * d.v.y - delta.y * d.v.x);
            // Sideways offset counts double: a control 100 ahead and 10 aside scores 120, beating
            // one 50 ahead and 40 aside at 130.
            float score = along + 2.0f * across;
            if (score < best_score) {
                best_score = score;
                best = w;
            }
        }
        if (best) {
            input_.consume_key(Modifiers::none(), d.key);
            focus_ = best->id;
        }
        // Only the first pressed arrow is handled; when nothing lies that way the key is left for
        // the controls.
        return;
    }
}

// Order matters: input is read before hover, hover before press because presses go to top_hit_,
// and focus moves last so Tab and arrow keys are handled before any control's interact runs.
void Context::begin_frame() {
    ++frame_;
    memory_.set_frame(frame_);
    access_.begin_frame();
    read_input();
    widgets_.clear();
    tooltips_.clear();
    repaints_ = 0;
    cursor_ = CursorIcon::Default;
    arrow_lock_building_ = Id();
    focus_prev_frame_ = focus_;
    focus_seen_ = false;
    resolve_hover();
    resolve_press();
    move_focus();
}

void Context::end_frame() {
    // Focus on a control that no interact or request_focus reported this frame is dropped, so a
    // control that stopped drawing cannot keep it.
    if (!focus_.is_null() && !focus_seen_)
        focus_ = Id();
    arrow_lock_ = arrow_lock_building_;
    // A press also ends when the button is found up without a release having been seen.
    for (int b = 0; b < 2; ++b)
        if (input_.released[b] || !input_.down[b]) {
            press_[b] = Id();
            if (b == 0)
                drag_active_ = false;
        }
    // This frame's controls become the hit-test list for the next begin_frame; with duplicate ids
    // the index keeps the last one.
    prev_widgets_.swap(widgets_);
    prev_index_.clear();
    for (std::size_t i = 0; i < prev_widgets_.size(); ++i)
        prev_index_[prev_widgets_[i].id] = i;
    ImGui::SetMouseCursor(imgui_cursor(cursor_));
    access_.end_frame();
    tooltips_done_ = std::move(tooltips_);
    tooltips_.clear();
    repaints_done_ = repaints_;
    // Every 600 frames past the first 3600, entries untouched for 3600 frames go: at frame 4200
    // anything last touched before frame 600 is dropped.
    if (frame_ % 600 == 0 && frame_ > FORGET_AFTER_FRAMES) {
        anims_.forget_untouched(frame_ - FORGET_AFTER_FRAMES);
        memory_.forget_untouched(frame_ - FORGET_AFTER_FRAMES);
    }
}

// time minus dt is the previous frame's time, which a change of target counts from; while the
// animation moves it asks for another frame so it advances without input.
float Context::animate_bool(Id id, bool on, float seconds) {
    bool moving = false;
    float v =
        anims_.animate_bool(id, on, seconds, input_.time, input_.time - input_.dt, frame_, moving);
    if (moving)
        request_repaint();
    return v;
}

float Context::animate_value(Id id, float target, float seconds) {
    bool moving = false;
    float v = anims_.animate_value(id, target, seconds, input_.time, input_.time - input_.dt,
                                   frame_, moving);
    if (moving)
        request_repaint();
    return v;
}

// Each call appends the control to this frame's list, so the order of calls decides stacking for
// the next frame.
Response Context::interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, Layer layer,
                           Id access_parent) {
    Response r;
    r.ctx = this;
    r.id = id;
    r.rect = rect;
    r.sense = sense;
    r.enabled = enabled;
    const Rect hit = rect.intersect(clip);
    // A disabled control still lies over what is beneath it; it only ignores the input.
    widgets_.push_back({id, hit, sense, layer, enabled});

    AccessNode& node = access_.node(id, access_parent, rect);
    node.enabled = enabled;
    node.focusable = enabled && sense.focusable;

    // An accessibility focus request takes effect only on an enabled, focusable control.
    if (access_.has_request(id, AccessAction::Focus) && enabled && sense.focusable)
        focus_ = id;

    // This ignores stacking and only asks whether the pointer is in the clipped rect over a
    // hovered layer; an empty clipped rect never contains it.
    r.contains_pointer = input_.pointer && hit.is_positive() && hit.contains(*input_.pointer) &&
                         layer_hovered(layer);
    if (!enabled) {
        if (focus_ == id)
            focus_ = Id();
        return r;
    }

    // Later controls lie on top: the last interactive control under the pointer in the
    // previous frame takes the hover; a control new this frame takes it only over nothing.
    const Widget* before = prev_widget(id);
    if (sense.interactive()) {
        r.hovered = r.contains_pointer && (top_hit_ == id || (!before && top_hit_.is_null()));
    } else {
        // A non-interactive control is hovered when drawn after last frame's top hit, so a
        // decoration over a button takes the hover; a new one has index -1 and wins only over
        // nothing.
        auto my_index = before ? static_cast<std::ptrdiff_t>(prev_index_.at(id)) : -1;
        r.hovered = r.contains_pointer && (top_hit_.is_null() || my_index > top_hit_index_);
    }
    // While the pointer holds another control, nothing else lights up.
    if (!press_[0].is_null() && press_[0] != id && input_.down[0])
        r.hovered = false;

    if (sense.interactive()) {
        for (int b = 0; b < 2; ++b) {
            // A press on a control the last frame didn't know goes to the topmost new one.
            if (input_.pressed[b] && (press_[b].is_null() || press_claimed_now_[b]) &&
                r.contains_pointer && top_hit_.is_null()) {
                press_[b] = id;
                press_claimed_now_[b] = true;
            }
        }
    }

    const bool mine = press_[0] == id;
    r.pointer_down_on = mine && input_.down[0];
    // Release must land over the control, and a drag-sensing control that was dragged does not
    // also click.
    if (sense.click && mine && input_.released[0] && r.contains_pointer &&
        !(sense.drag && drag_active_))
        r.clicked = true;
    if (sense.click && press_[1] == id && input_.released[1] && r.contains_pointer)
        r.secondary_clicked = true;
    if (sense.drag && mine) {
        r.drag_started = drag_started_now_;
        r.dragged = drag_active_ && input_.down[0];
        r.drag_stopped = drag_active_ && input_.released[0];
    }
    // A second click on the same id within 0.3 s and 6 px is a double click; last_click_ is then
    // cleared so a third click starts a new pair.
    if (r.clicked) {
        Vec2 at = input_.pointer.value_or(Vec2{});
        if (last_click_ == id && input_.time - last_click_time_ <= DOUBLE_CLICK_TIME &&
            distance(at, last_click_pos_) <= CLICK_DISTANCE) {
            r.double_clicked = true;
            last_click_ = Id();
        } else {
            last_click_ = id;
            last_click_time_ = input_.time;
            last_click_pos_ = at;
        }
    }

    // gained_focus compares with focus as begin_frame found it, so focus moved by Tab or arrows in
    // begin_frame also reports gained.
    if (sense.focusable && focus_ == id) {
        focus_seen_ = true;
        r.has_focus = true;
        r.gained_focus = focus_prev_frame_ != id;
        node.focused = true;
        if (r.gained_focus)
            access_.event({AccessEvent::Kind::FocusGained, id});
        if (sense.click && (input_.consume_key(Modifiers::none(), Key::Enter) ||
                            input_.consume_key(Modifiers::none(), Key::Space)))
            r.clicked = true;
    }
    if (sense.click && access_.has_request(id, AccessAction::Click))
        r.clicked = true;
    if (r.clicked)
        access_.event({AccessEvent::Kind::Clicked, id});
    if (r.hovered || mine)
        r.interact_pointer_pos = input_.pointer;
    return r;
}

// Marking focus seen keeps it through end_frame even when the control's interact already ran
// earlier in this frame.
void Context::request_focus(Id id) {
    focus_ = id;
    focus_seen_ = true;
}

void Context::surrender_focus(Id id) {
    if (focus_ == id)
        focus_ = Id();
}

// Until the pointer has rested long enough, one repaint is scheduled for when the delay ends,
// rounded up to whole milliseconds, so the tooltip appears without more input: rested 0.2 s asks
// for 250 ms.
void Context::show_tooltip(Id id, std::string_view text) {
    (void)id;
    if (text.empty())
        return;
    const double rested = input_.time - pointer_still_since_;
    if (rested < TOOLTIP_DELAY) {
        auto left = std::chrono::duration<double>(TOOLTIP_DELAY - rested);
        request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    // The text is kept for tooltips_shown and drawn wrapped 320 px from the cursor.
    std::string line(text);
    tooltips_.push_back(line);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// These helpers do nothing on a Response without a context or while it isn't hovered.
Response& Response::on_hover_text(std::string_view text) {
    if (ctx && hovered)
        ctx->show_tooltip(id, text);
    return *this;
}

Response& Response::on_hover_cursor(CursorIcon icon) {
    if (ctx && hovered)
        ctx->set_cursor(icon);
    return *this;
}

void Response::request_focus() {
    if (ctx)
        ctx->request_focus(id);
}

void Response::surrender_focus() {
    if (ctx)
        ctx->surrender_focus(id);
}

} // namespace fenwa::ui::toolkit
