/*
 * Runs the real host loop with the real application in an offscreen SDL window. One test captures
 * the first frame and checks the data directory the app creates; the other makes startup fail and
 * checks the error text. GL drivers stay loaded for the whole suite, and SDL_VIDEODRIVER is set to
 * offscreen for each test.
 */
#include "app/startup.hpp"

#include "ui/theme/theme.hpp"
#include "ui/toolkit/screenshot.hpp"

#include "support/gl_drivers.hpp"
#include "support/screenshots.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

namespace fenwa {
namespace {

namespace fs = std::filesystem;

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::keep_gl_drivers_loaded(); }
    test::ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
};

// A 960 by 600 window that does not persist its size.
host::Options small_window() {
    host::Options o;
    o.window.width = 960;
    o.window.height = 600;
    o.window.min_width = 100;
    o.window.min_height = 100;
    o.persist_window = false;
    return o;
}

TEST_F(AppTest, ScreenshotOfTheFirstFrame) {
    test::DataDir data;
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    // Wraps the app to read back the first drawn frame and then close the host, forwarding every
    // frame and the clear colour to the real app.
    struct Shot final : host::Application {
        std::unique_ptr<app::App> inner;
        std::vector<std::uint8_t>& out;
        int& w;
        int& h;
        Shot(std::unique_ptr<app::App> a, std::vector<std::uint8_t>& o, int& ww, int& hh)
            : inner(std::move(a)), out(o), w(ww), h(hh) {}
        void frame_logic(host::Context& c) override {
            // The first frame has been drawn and swapped; its picture is still in the buffer.
            if (c.frame_number() == 1) {
                out = c.read_pixels(w, h);
                c.close();
            } else {
                // Frame 0 asks for a repaint so that a frame 1 follows.
                c.request_repaint();
            }
            inner->frame_logic(c);
        }
        void frame_ui(host::Context& c) override { inner->frame_ui(c); }
        std::array<float, 4> clear_color() const override { return inner->clear_color(); }
    };
    auto result =
        host::run("Fenwa Music", small_window(), [&](host::Context& ctx) -> host::CreateResult {
            auto app = app::new_app(ctx, {}, app::program_services());
            if (!app)
                return std::unexpected(app.error());
            return std::make_unique<Shot>(std::move(*app), pixels, w, h);
        });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(fs::is_regular_file(data / "library.db"));
    for (const char* dir : {"artwork", "logs", "agent"})
        EXPECT_TRUE(fs::is_directory(data / dir)) << dir;
    // Four bytes a pixel, RGBA.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w) * h * 4);
    ASSERT_GT(w, 0);
    ui::toolkit::Picture picture{w, h, pixels};
    ASSERT_TRUE(ui::toolkit::write_png(picture, test::screenshot_dir() / "app-first-frame.png"));
    // The shell paints the window with the theme's background, not the clear colour.
    const auto bg = ui::theme::colors_for("ice", "ice").bg;
    const auto at = picture.pixel(w * 3 / 4, h / 3); // inside the content area
    EXPECT_EQ(at[0], bg.r());
    EXPECT_EQ(at[1], bg.g());
    EXPECT_EQ(at[2], bg.b());
}

// Runs the host with the real application object; returns the run's error text.
std::string start_error() {
    // An empty string means the run succeeded.
    auto result =
        host::run("Fenwa Music", small_window(), [](host::Context& ctx) -> host::CreateResult {
            auto app = app::new_app(ctx, {}, app::program_services());
            if (!app)
                return std::unexpected(app.error());
            return std::move(*app);
        });
    return result ? std::string() : result.error();
}

TEST_F(AppTest, StartFailuresCarryTheErrorText) {
    {
        test::DataDir data;
        // A directory where the database file belongs makes opening the database fail.
        fs::create_directories(data / "library.db");
        std::string error = start_error();
        EXPECT_TRUE(error.starts_with("app creation error: database error: ")) << error;
    }
    {
        test::TempDir dir;
        test::write_file(dir / "file", "x");
        // The data directory is set below a regular file, so it can't be created.
        test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", (dir / "file" / "data").string());
        std::string error = start_error();
        EXPECT_TRUE(error.starts_with("app creation error: Not a directory")) << error;
    }
}

} // namespace
} // namespace fenwa
