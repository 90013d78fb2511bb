#include "ui/shell/shell.hpp"

#include <imgui.h>

namespace fenwa::ui {

namespace {

ImU32 background_of(const ThemeColors& colors) {
    return IM_COL32(colors.bg.r(), colors.bg.g(), colors.bg.b(), colors.bg.a());
}

constexpr ImGuiWindowFlags LAYER_FLAGS =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing;

} // namespace

void draw_frame_layers(ShellCtx& shell, bool overlays) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (ImGui::Begin("##shell", nullptr, LAYER_FLAGS | ImGuiWindowFlags_NoBringToFrontOnFocus)) {
        ImVec2 min = ImGui::GetWindowPos();
        ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
        ImGui::GetWindowDrawList()->AddRectFilled(min, max, background_of(shell.colors));
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    // The overlays themselves come with the settings pages and overlays; until then an open
    // overlay draws nothing above the shell.
    (void)overlays;
}


} // namespace fenwa::ui
