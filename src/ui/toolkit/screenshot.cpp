/*
 * Renders a Scene in a real host window and turns the last frame into pixels or a PNG.
 * render_scene runs the host with a SceneApp. The app owns a toolkit Context, calls the scene's
 * setup once, draws the scene each frame inside a root panel, and keeps asking for repaints until
 * the frame count is reached. At that point it reads back the pixels into the caller's Picture and
 * closes the window. write_png then saves those pixels, forcing them opaque.
 */
#include "ui/toolkit/screenshot.hpp"

#include "host/host.hpp"
#include "ui/toolkit/context.hpp"

#include <stb_image_write.h>

#include <memory>

namespace fenwa::ui::toolkit {

namespace {

class SceneApp final : public host::Application {
public:
    SceneApp(host::Context& host, const Scene& scene, int frames, Picture& out)
        : ctx_(host), scene_(scene), frames_(frames), out_(out) {
        // setup runs in the constructor, so a theme is installed before the first frame.
        if (scene_.setup)
            scene_.setup(ctx_);
    }

    void frame_logic(host::Context& host) override {
        ctx_.prepare_frame();
        // Until enough frames have been drawn, each frame asks for another repaint so the host
        // keeps producing frames without input. Then the pixels are read and the window closes.
        if (static_cast<int>(host.frame_number()) >= frames_) {
            out_.rgba = host.read_pixels(out_.width, out_.height);
            host.close();
        } else {
            host.request_repaint();
        }
    }
    void frame_ui(host::Context&) override {
        ctx_.begin_frame();
        {
            // The panel is scoped so that it closes before end_frame.
            RootPanel root(ctx_, "scene");
            scene_.draw(root.ui());
        }
        ctx_.end_frame();
    }
    std::array<float, 4> clear_color() const override { return scene_.clear_color; }

private:
    Context ctx_;
    const Scene& scene_;
    int frames_;
    Picture& out_;
};

} // namespace

std::array<std::uint8_t, 4> Picture::pixel(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)) *
                    4;
    // Coordinates outside the picture, or a buffer too short for the pixel, read as transparent
    // black.
    if (x < 0 || y < 0 || x >= width || y >= height || i + 3 >= rgba.size())
        return {0, 0, 0, 0};
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::expected<Picture, std::string> render_scene(const Scene& scene, int frames) {
    Picture out;
    host::Options options;
    options.window.title = scene.name;
    options.window.width = scene.width;
    options.window.height = scene.height;
    options.window.min_width = 1;
    options.window.min_height = 1;
    options.persist_window = false;
    auto result = host::run(scene.name, options, [&](host::Context& host) -> host::CreateResult {
        return std::make_unique<SceneApp>(host, scene, frames, out);
    });
    if (!result)
        return std::unexpected(result.error());
    // A host that exits before reaching the capture frame leaves rgba empty, which is reported as
    // an error.
    if (out.rgba.empty())
        return std::unexpected(std::string("the scene drew no frame"));
    return out;
}

std::expected<void, std::string> write_png(const Picture& picture,
                                           const std::filesystem::path& path) {
    std::error_code ec;
    // A failure here is not reported on its own; it surfaces as the write failure below.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // The frame's alpha is the renderer's, not the picture's: write it opaque.
    std::vector<std::uint8_t> rgba = picture.rgba;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    // stb_image_write returns 0 when it fails. The row stride is four bytes per pixel.
    if (!stbi_write_png(path.c_str(), picture.width, picture.height, 4, rgba.data(),
                        picture.width * 4))
        return std::unexpected("couldn't write " + path.string());
    return {};
}

} // namespace fenwa::ui::toolkit
