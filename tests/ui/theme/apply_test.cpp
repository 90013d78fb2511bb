/*
 * Checks that applying a theme record installs its spacing, rounding and colours into the ImGui
 * style and keeps a copy in the context. It also checks that a later call applies the record again
 * only when it differs from that stored copy.
 */
#include "ui/theme/apply.hpp"
#include "ui/toolkit/harness.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace fenwa::ui::theme {
namespace {

TEST(ThemeApply, InstallsTheStyleAndKeepsTheAppliedCopy) {
    toolkit::Harness h;
    // A fresh harness context has had no theme applied, so it holds no stored copy yet.
    EXPECT_EQ(applied(h.ctx()), nullptr);
    EXPECT_TRUE(apply_if_changed(h.ctx(), snow_colors()));
    ASSERT_NE(applied(h.ctx()), nullptr);
    EXPECT_EQ(*applied(h.ctx()), snow_colors());
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.ItemSpacing.x, 12.0f);
    EXPECT_EQ(style.ItemSpacing.y, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 14.0f);
    EXPECT_EQ(style.WindowRounding, 14.0f);
    EXPECT_EQ(style.PopupRounding, 10.0f);
    EXPECT_EQ(style.FrameRounding, 10.0f);
    EXPECT_EQ(style.ScrollbarSize, 8.0f);
    // Colours go to ImGui unmultiplied: the light theme's text #181D26.
    ImVec4 text = style.Colors[ImGuiCol_Text];
    EXPECT_NEAR(text.x * 255.0f, 0x18, 0.01);
    EXPECT_NEAR(text.y * 255.0f, 0x1D, 0.01);
    EXPECT_NEAR(text.z * 255.0f, 0x26, 0.01);
    EXPECT_NEAR(style.Colors[ImGuiCol_WindowBg].x, 1.0f, 1e-6);

    // An unchanged record is not applied again; any differing field is.
    EXPECT_FALSE(apply_if_changed(h.ctx(), snow_colors()));
    // Changing one non-colour field is enough to make the record differ from the stored copy.
    ThemeColors changed = snow_colors();
    changed.halo_strength = 18.5f;
    EXPECT_TRUE(apply_if_changed(h.ctx(), changed));
    // A recognised accent changes the record, so it is applied; asking for the same pair again
    // finds it equal to the stored copy.
    EXPECT_TRUE(apply_if_changed(h.ctx(), colors_for("snow", "gold")));
    EXPECT_FALSE(apply_if_changed(h.ctx(), colors_for("snow", "gold")));
    // The copy lives across frames.
    h.frames(3, [](toolkit::Ui&) {});
    EXPECT_EQ(*applied(h.ctx()), colors_for("snow", "gold"));
    // Switching to the dark record replaces the window background with a much darker first
    // channel.
    EXPECT_TRUE(apply_if_changed(h.ctx(), ice_colors()));
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x * 255.0f, 0x12, 0.01);
}

} // namespace
} // namespace fenwa::ui::theme
