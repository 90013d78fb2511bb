#include "ui/shell/shell.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace fenwa::ui {

void draw_frame(Ui& root, ShellCtx& shell) {
    // The window's own background under everything, so no clear colour shows through a region
    // the shell leaves open.
    root.painter().rect_filled(root.max_rect(), 0.0f, shell.colors.bg);
    draw_shell(root, shell);
}

void draw_overlay_layer(toolkit::Context& ctx, ShellCtx& shell) {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags FLAGS =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("modal_overlay", nullptr, FLAGS);
    ImGui::PopStyleVar(3);
    // Above the shell whatever was clicked last, so the overlays take the input first.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const Rect screen =
        Rect::from_min_size({vp->Pos.x, vp->Pos.y}, {vp->Size.x, vp->Size.y});
    // The window's resize border stays free unless the window is maximised.
    const Rect area = shell.snapshot.maximized ? screen : screen.shrink(8.0f);
    Ui layer(ctx, Id::from("modal_overlay"), area, Layout::top_down(), ImGui::GetCurrentWindow(),
             ImGui::GetWindowDrawList());
    // The palette, shortcut sheet, confirm dialog, inspector and editor draw here once they
    // exist; until then an open one only holds the shell's input.
    (void)layer;
    ImGui::End();
}

} // namespace fenwa::ui
