/*
 * Checks the badge drawing helpers on RGBA canvases and the composed tray badge. Circle and
 * rectangle fills clip to the canvas and decide coverage by pixel centres, and bad bounds draw
 * nothing. The composed 32 by 32 badge shows a pause or play mark inside a light disc, while
 * pixels outside the badge match the decoded tray picture.
 */
#include "win/tray_badge.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fenwa::win {
namespace {

// at() reads the first byte as the lowest, so this is R 0xff, G 0, B 0, A 0xff.
constexpr std::uint32_t RED = 0xff0000ffu;

Canvas blank(std::uint32_t w, std::uint32_t h) {
    return Canvas{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0)};
}

// Packs the four bytes with the first lowest, so an R, G, B, A pixel reads as 0xAABBGGRR.
std::uint32_t at(const Canvas& c, std::uint32_t x, std::uint32_t y) {
    const auto* p = c.pixels.data() + (std::size_t(y) * c.width + x) * 4;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

TEST(TrayBadge, CircleCoversItsBoxAndTestsPixelCentres) {
    auto canvas = blank(32, 32);
    // The box runs from 15.36 to 30.72. Centres 15.5 and 30.5 fall inside, while 14.5 and 31.5 do
    // not. At (15,15) the centre is about 10.66 from the middle, outside the radius even though it
    // lies in the box.
    fill_circle(canvas, 23.04f, 23.04f, 7.68f, RED);
    EXPECT_EQ(at(canvas, 15, 23), RED);
    EXPECT_EQ(at(canvas, 15, 15), 0u);
    EXPECT_EQ(at(canvas, 30, 23), RED);
    EXPECT_EQ(at(canvas, 14, 23), 0u);
    EXPECT_EQ(at(canvas, 31, 23), 0u);
}

TEST(TrayBadge, RectanglePartlyOutsideFillsOnlyTheVisiblePart) {
    auto canvas = blank(8, 8);
    // The rectangle spans x from -3 to 2 and y from 5.5 to 15.5. Centres x 0.5 and 1.5 and y 5.5
    // to 7.5 count, and the top edge is included, which gives the 2 by 3 block. No colour is
    // passed, and the result reads as the badge's dark colour.
    fill_rect(canvas, -3.0f, 5.5f, 5.0f, 10.0f);
    std::size_t filled = 0;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            if (at(canvas, x, y) != 0) {
                ++filled;
                EXPECT_LT(x, 2u);
                EXPECT_GE(y, 5u);
            }
    EXPECT_EQ(filled, 2u * 3u);
    EXPECT_EQ(at(canvas, 0, 7), 0xff161210u);
}

TEST(TrayBadge, NegativeAndNanBoundsDrawNothingOutside) {
    auto canvas = blank(4, 4);
    // The circle lies fully off the canvas, the rectangle has a NaN x, and the second circle has a
    // negative radius.
    fill_circle(canvas, -50.0f, -50.0f, 3.0f, RED);
    fill_rect(canvas, std::nanf(""), 0.0f, 2.0f, 2.0f);
    fill_circle(canvas, 2.0f, 2.0f, -1.0f, RED);
    for (auto byte : canvas.pixels)
        EXPECT_EQ(byte, 0);
}

// The dark mark inside the light disc: two bars with a gap while paused, a triangle that narrows
// from its base to the point on the right while playing.
TEST(TrayBadge, PausedShowsTwoBarsAndPlayingATriangle) {
    const auto paused = compose_tray_badge(false);
    const auto playing = compose_tray_badge(true);
    ASSERT_TRUE(paused && playing);
    ASSERT_EQ(paused->width, 32u);
    ASSERT_EQ(paused->height, 32u);
    const std::uint32_t dark = 0xff161210u;
    const std::uint32_t light = 0xfff8f3eeu;

    // Covers x 17 to 28; '?' marks anything neither dark nor light, such as pixels outside the
    // disc at both ends.
    auto row = [&](const Canvas& canvas, std::uint32_t y) {
        std::string out;
        for (std::uint32_t x = 17; x < 29; ++x)
            out += at(canvas, x, y) == dark ? '#' : at(canvas, x, y) == light ? '.' : '?';
        return out;
    };
    for (std::uint32_t y = 19; y < 27; ++y)
        EXPECT_EQ(row(*paused, y), "....##.#....") << "row " << y;
    EXPECT_EQ(row(*paused, 18), "?..........?");
    EXPECT_EQ(row(*paused, 27), "?..........?");

    EXPECT_EQ(row(*playing, 18), "?..........?");
    // Every row starts at x 21; the width grows from 2 at row 19 to 5 at row 23 and falls back to
    // 2 at row 26.
    EXPECT_EQ(row(*playing, 19), "....##......");
    EXPECT_EQ(row(*playing, 21), "....####....");
    EXPECT_EQ(row(*playing, 23), "....#####...");
    EXPECT_EQ(row(*playing, 26), "....##......");
    EXPECT_EQ(row(*playing, 27), "?..........?");

    // The ring stays dark-translucent and the icon outside the badge is untouched.
    EXPECT_EQ(at(*paused, 23, 15), 0xeb120e0cu);
    EXPECT_EQ(at(*paused, 4, 4), at(*decode_tray_picture(), 4, 4));
}

} // namespace
} // namespace fenwa::win
