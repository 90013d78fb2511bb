/*
 * Wraps an ImGui child window as a vertical scroll area whose contents are laid out by a toolkit
 * Ui. run sizes the area from the space left in the parent, optionally capped by a maximum height
 * or shrunk to last frame's content height kept in the context's memory. It then opens the child,
 * hands the body a Ui over the child's draw list together with the scroll offset and the visible
 * height, tells ImGui the extent the body reports, and reserves the area in the parent. show lets
 * the body measure itself; show_rows draws only the rows in view of a list of equal-height rows.
 */
#include "ui/toolkit/scroll.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace fenwa::ui::toolkit {

namespace {

// The content height the area had on its last frame, for shrinking to it.
struct LastContent {
    float height = 0.0f;
};

ImGuiID imgui_id(Id id) {
    // Folds the upper half of the id's value onto the lower half with xor, so both halves affect
    // the 32-bit ImGui id.
    return static_cast<ImGuiID>(id.value() ^ (id.value() >> 32));
}

} // namespace

std::pair<std::size_t, std::size_t> rows_in_view(float offset, float visible_height,
                                                 float row_pitch, std::size_t total_rows) {
    // A pitch that is zero, negative or NaN, or an empty list, gives no rows.
    if (!(row_pitch > 0.0f) || total_rows == 0)
        return {0, 0};
    const double first = std::floor(std::max(offset, 0.0f) / row_pitch);
    // The range is half-open. Example: offset 45, visible 100, pitch 20 give first floor(2.25)=2
    // and last ceil(7.25)=8, so rows 2 to 7.
    const double last =
        std::ceil((std::max(offset, 0.0f) + std::max(visible_height, 0.0f)) / row_pitch);
    auto clamp_rows = [&](double v) {
        return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(total_rows)));
    };
    return {clamp_rows(first), clamp_rows(last)};
}

ScrollOutput ScrollArea::run(Ui& ui, const std::function<Vec2(Ui&, float, float)>& body) {
    const Id id = ui.make_id(salt_);
    Context& ctx = ui.ctx();
    const Vec2 start =
        ui.cursor() + Vec2{0.0f, ui.min_rect().is_positive() ? ui.spacing().y : 0.0f};
    const float width = std::max(ui.max_rect().max.x - ui.cursor().x, 1.0f);
    float height = std::max(ui.max_rect().max.y - start.y, 1.0f);
    if (max_height_)
        height = std::min(height, std::max(*max_height_, 1.0f));
    if (auto_shrink_) {
        // Auto-shrink uses the content height stored on the previous frame, so the first frame
        // shows at full height.
        if (const LastContent* last = ctx.memory().get<LastContent>(id))
            height = std::min(height, std::max(last->height, 1.0f));
    }

    ImGui::SetCursorScreenPos({start.x, start.y});
    // Must come before BeginChild to apply to this child. The -1 leaves the horizontal scroll as
    // it is.
    if (offset_)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(*offset_, 0.0f)));
    // Zero padding makes the child's cursor start right at the area's corner.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(imgui_id(id), ImVec2(width, height), false, ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float scroll = window->Scroll.y;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Rect inner{{window->InnerClipRect.Min.x, window->InnerClipRect.Min.y},
                     {window->InnerClipRect.Max.x, window->InnerClipRect.Max.y}};
    const float content_w = window->WorkRect.Max.x - origin.x;

    // The inner Ui is unbounded downward (INF height); the child window's clip decides what shows.
    Ui inner_ui(ctx, id, Rect::from_min_size({origin.x, origin.y}, {content_w, INF}),
                Layout::top_down(), window, window->DrawList, ui.painter().recorder());
    inner_ui.set_spacing(ui.spacing());
    inner_ui.set_clip_rect(inner);
    inner_ui.set_access_parent(ui.access_parent());
    if (!ui.is_enabled())
        inner_ui.disable();
    const Vec2 used = body(inner_ui, scroll, inner.height());

    // Tell ImGui how far the content reaches, so it scrolls that far.
    ImGui::SetCursorScreenPos(origin);
    // The dummy item spans what the body reported, at least 1×1, so ImGui's scroll range matches
    // the content.
    ImGui::Dummy(ImVec2(std::max(used.x, 1.0f), std::max(used.y, 1.0f)));
    ImGui::EndChild();

    // Stored after the body runs, for the next frame's auto-shrink.
    ctx.memory().insert(id, LastContent{used.y});
    // The parent only advances by the area's own size, never by the content height.
    ui.allocate_space({width, height});
    return {inner, used, scroll};
}

ScrollOutput ScrollArea::show(Ui& ui, const std::function<void(Ui&)>& body) {
    return run(ui, [&](Ui& inner, float, float) {
        body(inner);
        Rect used = inner.min_rect();
        if (!used.is_positive())
            return Vec2{};
        // The used size is measured from the inner Ui's top-left corner; a body that placed
        // nothing reports zero.
        return Vec2{used.max.x - inner.max_rect().min.x, used.max.y - inner.max_rect().min.y};
    });
}

ScrollOutput ScrollArea::show_rows(Ui& ui, float row_pitch, std::size_t total_rows,
                                   const std::function<void(Ui&, std::size_t, std::size_t)>& body) {
    return run(ui, [&](Ui& inner, float offset, float visible) {
        auto [first, last] = rows_in_view(offset, visible, row_pitch, total_rows);
        // The rows' Ui starts at the first visible row's position. Rows above it are skipped but
        // still count toward the content height.
        const float top = inner.max_rect().min.y + static_cast<float>(first) * row_pitch;
        Ui rows = inner.child(Rect{{inner.max_rect().min.x, top}, inner.max_rect().max},
                              Layout::top_down(), inner.id());
        body(rows, first, last);
        const float total = static_cast<float>(total_rows) * row_pitch;
        // Reports the full list's height, less one trailing spacing. Example: 50 rows at pitch 20
        // with spacing 4 give 996.
        return Vec2{inner.max_rect().width(), std::max(total - inner.spacing().y, 0.0f)};
    });
}

} // namespace fenwa::ui::toolkit
