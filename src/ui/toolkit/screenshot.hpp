#pragma once

// Screenshot mode: opens a real window through the host (SDL's offscreen driver or an X server
// such as Xvfb), draws a scene for a few frames with the toolkit and writes the last frame to a
// PNG file. Scenes are how the interface's look is checked by eye.

#include "ui/toolkit/ui.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fenwa::ui::toolkit {

struct Scene {
    std::string name;
    int width = 800;
    int height = 600;
    std::array<float, 4> clear_color = {0.f, 0.f, 0.f, 1.f};
    // Called once the toolkit exists, before the first frame (to install a theme).
    std::function<void(Context&)> setup;
    std::function<void(Ui&)> draw;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows from the top
    std::array<std::uint8_t, 4> pixel(int x, int y) const;
};

// Renders the scene (several frames, so that fonts are baked and animations settle) and
// returns the last frame.
std::expected<Picture, std::string> render_scene(const Scene& scene, int frames = 6);
std::expected<void, std::string> write_png(const Picture& picture,
                                           const std::filesystem::path& path);

} // namespace fenwa::ui::toolkit
