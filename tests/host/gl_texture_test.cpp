// Covers as OpenGL textures in the window's own context (the offscreen video driver).

#include "host/gl_texture.hpp"
#include "host/host.hpp"

#include "support/gl_drivers.hpp"
#include "support/support.hpp"

#include <SDL.h>

#include <SDL_opengl.h>

#include <gtest/gtest.h>

namespace fenwa {
namespace {

// Closes the window at the first frame, so host::run returns soon after the create callback has
// run.
class Idle final : public host::Application {
public:
    void frame_logic(host::Context& ctx) override { ctx.close(); }
    void frame_ui(host::Context&) override {}
};

TEST(GlTexture, UploadsThePixelsAndFreesThem) {
    test::keep_gl_drivers_loaded();
    test::ScopedEnv driver{"SDL_VIDEODRIVER", "offscreen"};
    test::DataDir data;
    host::Options options;
    options.window.width = 320;
    options.window.height = 240;
    options.window.min_width = 100;
    options.window.min_height = 100;
    options.persist_window = false;

    // These are the four RGBA pixels of a 2 by 2 texture; the differing alpha values check that
    // all four channels survive the round trip.
    const std::vector<std::uint8_t> rgba{255, 0, 0,   255, 0,   255, 0,   128,
                                         0,   0, 255, 255, 255, 255, 255, 0};
    // Filled with 7, so a read that wrote nothing cannot match rgba.
    std::vector<std::uint8_t> back(16, 7);
    std::uint64_t id = 0;
    bool refused_short = false, gone = false;
    // The checks run inside the create callback because that is where the window's GL context is
    // available; outside it, uploads return 0.
    auto result = host::run("Fenwa Music", options, [&](host::Context&) -> host::CreateResult {
        id = host::upload_rgba_texture(2, 2, rgba);
        // A 3 by 2 texture needs 24 bytes but rgba has only 16, so the upload must return 0.
        refused_short = host::upload_rgba_texture(3, 2, rgba) == 0;
        if (id != 0) {
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
            // Pack alignment 1 makes the rows come back tightly packed, matching the layout of
            // rgba.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            host::delete_texture(id);
            gone = glIsTexture(static_cast<GLuint>(id)) == GL_FALSE;
        }
        return std::make_unique<Idle>();
    });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(back, rgba);
    EXPECT_TRUE(refused_short);
    EXPECT_TRUE(gone);
    // Without a context nothing is made.
    EXPECT_EQ(host::upload_rgba_texture(2, 2, rgba), 0u);
}

} // namespace
} // namespace fenwa
