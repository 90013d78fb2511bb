/*
 * Popups, menus and a text field built on ImGui's popups and input widgets, but laid out and
 * painted through the toolkit's Ui. Each popup opens an ImGui popup keyed by a toolkit Id. While
 * it is open, the caller's body runs in a fresh Ui placed at the popup's cursor, and an ImGui
 * Dummy then reserves the size used, so the auto-resizing window fits it. menu_item and
 * menu_separator allocate through the Ui, paint in colours read from ImGui's style, and fill in
 * the access node for their response. The popup functions return true only while their popup or
 * menu is open and drawn.
 */
#include "ui/toolkit/menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

namespace fenwa::ui::toolkit {

namespace {

ImGuiID imgui_id(Id id) {
    // Folds the 64-bit id into 32 bits by xoring the high half into the low half, so distinct Ids
    // can share an ImGui id.
    return static_cast<ImGuiID>(id.value() ^ (id.value() >> 32));
}

// AlwaysAutoResize lets the popup take its size from the Dummy that menu_body submits.
constexpr ImGuiWindowFlags MENU_FLAGS = ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings;

// Runs `body` in a Ui laid out inside the current popup window, then tells ImGui its size.
void menu_body(Ui& outer, Id id, const std::function<void(Ui&)>& body, float min_width) {
    // Must run inside an open popup or menu window, whose cursor and draw list the inner Ui uses.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The inner Ui is min_width wide and unbounded in height, so the body's content decides how
    // tall the popup is.
    Ui inner(outer.ctx(), id, Rect::from_min_size({origin.x, origin.y}, {min_width, INF}),
             Layout::top_down(), window, window->DrawList, outer.painter().recorder());
    inner.set_spacing({outer.spacing().x, 2.0f});
    inner.set_access_parent(id);
    // A zero-size Group node at the origin under the outer Ui's access parent; set_access_parent
    // above hangs the body's widgets beneath it.
    AccessNode& node = outer.ctx().access().node(id, outer.access_parent(),
                                                 Rect::from_min_size({origin.x, origin.y}, {}));
    node.role = Role::Group;
    body(inner);
    Rect used = inner.min_rect();
    // At least min_width, e.g. min_width 160 with content ending 200 points right of the origin
    // gives 200.
    float w = std::max(min_width, used.is_positive() ? used.max.x - origin.x : 0.0f);
    // An empty body still reserves a height of 1.
    float h = used.is_positive() ? used.max.y - origin.y : 1.0f;
    // The cursor goes back to the origin so that the Dummy covers the body's area instead of
    // following it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(w, h));
}

} // namespace

bool popup_below(Ui& ui, const Response& anchor, Id id, const std::function<void(Ui&)>& body,
                 float min_width) {
    const ImGuiID pid = imgui_id(id);
    // Only a click on the anchor opens the popup; after that ImGui keeps it open until it is
    // closed.
    if (anchor.clicked)
        ImGui::OpenPopupEx(pid, ImGuiPopupFlags_None);
    if (!ImGui::IsPopupOpen(pid, ImGuiPopupFlags_None))
        return false;
    // Placed 4 points below the anchor, but only as it appears, so later frames leave the window
    // where it is.
    ImGui::SetNextWindowPos(ImVec2(anchor.rect.min.x, anchor.rect.max.y + 4.0f),
                            ImGuiCond_Appearing);
    // When BeginPopupEx fails there is nothing to end, so the function returns before EndPopup.
    if (!ImGui::BeginPopupEx(pid, MENU_FLAGS))
        return false;
    menu_body(ui, id, body, min_width);
    ImGui::EndPopup();
    return true;
}

bool context_menu(Ui& ui, const Response& anchor, const std::function<void(Ui&)>& body,
                  float min_width) {
    // Derived from the anchor's id, so each anchor has its own context menu.
    const Id id = anchor.id.with("context_menu");
    const ImGuiID pid = imgui_id(id);
    if (anchor.secondary_clicked) {
        // Opens at the pointer of the secondary click, or at the anchor's centre when no pointer
        // position was recorded.
        Vec2 at = anchor.interact_pointer_pos.value_or(anchor.rect.center());
        ImGui::OpenPopupEx(pid, ImGuiPopupFlags_None);
        ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
    }
    if (!ImGui::IsPopupOpen(pid, ImGuiPopupFlags_None))
        return false;
    if (!ImGui::BeginPopupEx(pid, MENU_FLAGS))
        return false;
    menu_body(ui, id, body, min_width);
    ImGui::EndPopup();
    return true;
}

bool submenu(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body,
             float min_width) {
    const std::string label(title);
    // Spacing is added only when the Ui already holds something, so a first item starts right at
    // the cursor.
    ImGui::SetCursorScreenPos(
        {ui.cursor().x, ui.cursor().y + (ui.min_rect().is_positive() ? ui.spacing().y : 0.0f)});
    ImGui::PushItemWidth(ui.available_width());
    const bool open = ImGui::BeginMenu(label.c_str());
    ImGui::PopItemWidth();
    const ImVec2 item_min = ImGui::GetItemRectMin(), item_max = ImGui::GetItemRectMax();
    // Reserves the ImGui item's height over at least the full width, keeping the Ui's layout in
    // step with what ImGui placed.
    ui.allocate_space(
        {std::max(ui.available_width(), item_max.x - item_min.x), item_max.y - item_min.y});
    if (!open)
        return false;
    // The id comes from the title, so two submenus with the same title in one Ui share an id.
    menu_body(ui, ui.make_id(title), body, min_width);
    ImGui::EndMenu();
    return true;
}

Response menu_item(Ui& ui, std::string_view text, bool selected) {
    const FontId font = FontId::regular(14.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // One line of text plus 12 points, but never under 30.
    const float h = std::max(ui.fonts().line_height(font) + 12.0f, 30.0f);
    Response r = ui.allocate_response({ui.available_width(), h}, Sense::clicks());
    Painter& p = ui.painter();
    const ImVec4 text_col = style.Colors[ImGuiCol_Text];
    const ImVec4 hover_col = style.Colors[ImGuiCol_HeaderHovered];
    auto to_color = [](ImVec4 v) {
        auto b = [](float f) {
            // Clamps a 0 to 1 component and rounds it to 0 to 255, e.g. 0.5 gives 127.5 + 0.5,
            // which is 128.
            return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        return Color32::from_rgba_unmultiplied(b(v.x), b(v.y), b(v.z), b(v.w));
    };
    if (r.hovered || r.has_focus)
        p.rect_filled(r.rect, 6.0f, to_color(hover_col));
    if (selected) {
        const Vec2 c{r.rect.min.x + 14.0f, r.rect.center().y};
        // A three-point tick centred 14 points in from the row's left edge, left of the text,
        // which starts at 28.
        const Vec2 tick[] = {{c.x - 4.0f, c.y}, {c.x - 1.0f, c.y + 3.0f}, {c.x + 4.0f, c.y - 3.5f}};
        p.polyline(tick, {1.5f, to_color(style.Colors[ImGuiCol_CheckMark])});
    }
    p.text({r.rect.min.x + 28.0f, r.rect.center().y}, Align2::left_center(), text, font,
           to_color(text_col));
    // find_current gives null when no node exists this frame, and the role and label are then
    // skipped.
    if (AccessNode* n = ui.ctx().access().find_current(r.id)) {
        n->role = Role::Button;
        n->label = std::string(text);
        n->selected = selected;
    }
    return r;
}

void menu_separator(Ui& ui) {
    // A 7-point-high row, with the line drawn through its middle.
    Rect r = ui.allocate_space({ui.available_width(), 7.0f});
    const ImVec4 v = ImGui::GetStyle().Colors[ImGuiCol_Separator];
    auto b = [](float f) {
        return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    ui.painter().line_segment(
        {r.min.x, r.center().y}, {r.max.x, r.center().y},
        {1.0f, Color32::from_rgba_unmultiplied(b(v.x), b(v.y), b(v.z), b(v.w))});
}

void close_menu() {
    // Closes the popup that is current, so it only works when called from inside a popup's body.
    ImGui::CloseCurrentPopup();
}

TextFieldOutput text_field(Ui& ui, Id id, std::string& text, std::string_view hint, float width,
                           bool request_focus) {
    TextFieldOutput out;
    const float h = ImGui::GetFrameHeight();
    const Rect rect = ui.allocate_space({width, h});
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    // The folded id scopes the shared "##field" label, so each Id gets its own ImGui text state.
    ImGui::PushID(static_cast<int>(imgui_id(id)));
    if (request_focus)
        ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    const std::string hint_text(hint);
    // Begin and End use the same enabled check, so they always come in pairs.
    if (!ui.is_enabled())
        ImGui::BeginDisabled();
    // With EnterReturnsTrue, submitted is true only on the frame Enter is pressed.
    out.submitted = ImGui::InputTextWithHint("##field", hint_text.c_str(), &text,
                                             ImGuiInputTextFlags_EnterReturnsTrue);
    if (!ui.is_enabled())
        ImGui::EndDisabled();
    out.changed = ImGui::IsItemEdited();
    const bool focused = ImGui::IsItemActive();
    ImGui::PopID();
    // ImGui does the editing; the toolkit only senses hover here, and focus and change are copied
    // in from ImGui's item state.
    out.response = ui.interact(rect, id, Sense::hover());
    out.response.has_focus = focused;
    out.response.changed = out.changed;
    if (AccessNode* n = ui.ctx().access().find_current(id)) {
        n->role = Role::TextField;
        n->label = hint_text;
        n->focused = focused;
    }
    return out;
}

} // namespace fenwa::ui::toolkit
