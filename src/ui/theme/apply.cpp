/*
 * Turns a ThemeColors record into a complete ImGui style and installs it, then keeps the record in
 * the context's memory under a fixed id. apply starts from ImGui's stock light or dark style, so
 * entries not set here keep their stock values. It then overwrites colours and sizes and replaces
 * the global style in one assignment. applied reads the stored record back, and apply_if_changed
 * compares against it so that the style is rebuilt only when some field differs.
 */
#include "ui/theme/apply.hpp"

#include <imgui.h>

namespace fenwa::ui::theme {

namespace {

const toolkit::Id APPLIED = toolkit::Id::from("fenwa.theme.applied");

// ImGui takes straight floats in 0..1, so the colour is read unmultiplied and each byte is divided
// by 255; a byte of 255 gives 1.0.
ImVec4 v4(Color32 c) {
    auto u = c.to_unmultiplied();
    return {u[0] / 255.0f, u[1] / 255.0f, u[2] / 255.0f, u[3] / 255.0f};
}

} // namespace

void apply(toolkit::Context& ctx, const ThemeColors& c) {
    // A fresh style, not the current one, so values set by an earlier apply never carry over into
    // this one.
    ImGuiStyle style;
    if (c.light)
        ImGui::StyleColorsLight(&style);
    else
        ImGui::StyleColorsDark(&style);
    ImVec4* col = style.Colors;

    col[ImGuiCol_Text] = v4(c.text);
    col[ImGuiCol_TextDisabled] = v4(c.text_faint);
    col[ImGuiCol_WindowBg] = v4(c.surface);
    col[ImGuiCol_ChildBg] = v4(TRANSPARENT);
    col[ImGuiCol_PopupBg] = v4(c.surface);
    col[ImGuiCol_MenuBarBg] = v4(c.panel);
    col[ImGuiCol_TableRowBgAlt] = v4(c.surface);
    col[ImGuiCol_FrameBg] = v4(c.surface_alt);
    col[ImGuiCol_FrameBgHovered] = v4(c.surface_hover);
    col[ImGuiCol_FrameBgActive] = v4(c.surface_active);
    col[ImGuiCol_Border] = v4(c.border_strong);
    col[ImGuiCol_BorderShadow] = v4(TRANSPARENT);
    col[ImGuiCol_TextSelectedBg] = v4(c.selection);
    col[ImGuiCol_NavHighlight] = v4(c.accent);

    // Buttons and menu entries by state: inactive, hovered, pressed.
    col[ImGuiCol_Button] = v4(c.surface);
    col[ImGuiCol_ButtonHovered] = v4(c.surface_hover);
    col[ImGuiCol_ButtonActive] = v4(c.surface_active);
    col[ImGuiCol_Header] = v4(c.selection);
    col[ImGuiCol_HeaderHovered] = v4(c.surface_hover);
    col[ImGuiCol_HeaderActive] = v4(c.surface_active);
    col[ImGuiCol_CheckMark] = v4(c.accent);
    col[ImGuiCol_SliderGrab] = v4(c.text_muted);
    col[ImGuiCol_SliderGrabActive] = v4(c.accent);
    col[ImGuiCol_Separator] = v4(c.border);
    col[ImGuiCol_SeparatorHovered] = v4(c.border_strong);
    col[ImGuiCol_SeparatorActive] = v4(c.accent);
    col[ImGuiCol_ModalWindowDimBg] = v4(c.scrim);

    // The thin scroll bar: a quiet track and a handle that brightens under the pointer.
    col[ImGuiCol_ScrollbarBg] = v4(TRANSPARENT);
    col[ImGuiCol_ScrollbarGrab] = v4(c.border_strong);
    // 153 of 255 is 60 % opacity for the hovered and dragged scroll handle.
    col[ImGuiCol_ScrollbarGrabHovered] = v4(with_alpha(c.text_faint, 153));
    col[ImGuiCol_ScrollbarGrabActive] = v4(with_alpha(c.text_muted, 153));

    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameBorderSize = 0.0f;
    style.WindowRounding = 14.0f;
    style.PopupRounding = 10.0f;
    style.ChildRounding = 10.0f;
    style.FrameRounding = 10.0f;
    style.GrabRounding = 10.0f;
    style.TabRounding = 10.0f;

    style.ItemSpacing = {12.0f, 8.0f};
    style.FramePadding = {14.0f, 8.0f};
    style.WindowPadding = {4.0f, 4.0f};
    style.ScrollbarSize = 8.0f;
    style.ScrollbarRounding = 4.0f;
    style.GrabMinSize = 12.0f;

    // The global style is replaced only after every field is set, in a single assignment.
    ImGui::GetStyle() = style;
    // Stored after installing so that applied() reports this record; apply_if_changed relies on it
    // to skip later identical calls.
    ctx.memory().insert(APPLIED, c);
}

const ThemeColors* applied(toolkit::Context& ctx) {
    return ctx.memory().get<ThemeColors>(APPLIED);
}

bool apply_if_changed(toolkit::Context& ctx, const ThemeColors& colors) {
    const ThemeColors* now = applied(ctx);
    // The defaulted operator== compares every field, including the halo strength, the alpha bytes
    // and the light flag.
    if (now && *now == colors)
        return false;
    apply(ctx, colors);
    return true;
}

} // namespace fenwa::ui::theme
