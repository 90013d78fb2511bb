/*
 * These tests cover accent_colour, which averages the RGBA pixels of a picture while skipping
 * those that are nearly transparent, nearly black or nearly white. They also cover read_bins,
 * which copies the levels an AnalyserTap published and replaces values that are not finite. The
 * accent cases run as named parameters. The sampling tests show that a large picture is read only
 * on a sparse grid and a small one in full.
 */
#include "visual/visual.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fenwa::visual {
namespace {

using Px = std::array<std::uint8_t, 4>;

// Flattens the pixels in order into consecutive RGBA bytes.
std::vector<std::uint8_t> picture(std::initializer_list<Px> pixels) {
    std::vector<std::uint8_t> out;
    for (const Px& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size is computed in size_t so that w * h * 4 cannot wrap in 32 bits.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Px p) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct AccentCase {
    const char* name;
    std::vector<std::uint8_t> pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<Rgb> expected;
};

class AccentColour : public testing::TestWithParam<AccentCase> {};

TEST_P(AccentColour, AveragesVisiblyColouredPixels) {
    const AccentCase& c = GetParam();
    EXPECT_EQ(accent_colour(c.pixels, c.width, c.height), c.expected);
}

// Derived limits: alpha 31 is skipped and 32 counts; a pixel whose largest channel is 15 or less
// is skipped; one whose smallest channel is above 220 and largest above 240 is skipped as near
// white. The average rounds down, so (10 + 11) / 2 gives 10, and in the mixed case only red and
// blue count: 255 / 2 gives 127. Zero size, too few bytes and a size whose byte count overflows
// all give no colour.
INSTANTIATE_TEST_SUITE_P(
    Rules, AccentColour,
    testing::Values(
        AccentCase{"transparent", solid(8, 8, {200, 100, 50, 31}), 8, 8, std::nullopt},
        AccentCase{"black", solid(8, 8, {0, 0, 0, 255}), 8, 8, std::nullopt},
        AccentCase{"white", solid(8, 8, {255, 255, 255, 255}), 8, 8, std::nullopt},
        AccentCase{"solid_red", solid(300, 200, {180, 20, 30, 255}), 300, 200, Rgb{180, 20, 30}},
        AccentCase{"one_transparent", picture({{200, 100, 50, 255}, {9, 9, 9, 0}}), 2, 1,
                   Rgb{200, 100, 50}},
        AccentCase{"alpha_32_counts", picture({{200, 100, 50, 32}}), 1, 1, Rgb{200, 100, 50}},
        AccentCase{"rounds_down", picture({{10, 20, 30, 255}, {11, 21, 31, 255}}), 2, 1,
                   Rgb{10, 20, 30}},
        AccentCase{"near_white_skipped", picture({{240, 250, 250, 255}, {100, 100, 100, 255}}), 2,
                   1, Rgb{100, 100, 100}},
        AccentCase{"min_below_221_counts", picture({{250, 250, 200, 255}}), 1, 1,
                   Rgb{250, 250, 200}},
        AccentCase{"max_below_241_counts", picture({{240, 240, 240, 255}}), 1, 1,
                   Rgb{240, 240, 240}},
        AccentCase{"near_black_skipped", picture({{15, 15, 15, 255}, {16, 0, 0, 255}}), 2, 1,
                   Rgb{16, 0, 0}},
        AccentCase{
            "mixed",
            picture({{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}), 2,
            2, Rgb{127, 0, 127}},
        AccentCase{"zero_width", {}, 0, 5, std::nullopt},
        AccentCase{"short_data",
                   [] {
                       auto p = solid(4, 4, {90, 90, 90, 255});
                       // One byte short of 4 x 4 x 4, so the input is rejected instead of averaged
                       // in part.
                       p.pop_back();
                       return p;
                   }(),
                   4, 4, std::nullopt},
        AccentCase{"extra_bytes_ignored",
                   [] {
                       auto p = solid(2, 2, {90, 80, 70, 255});
                       // A red pixel past the 2x2 area that would shift the average if it were
                       // read.
                       p.insert(p.end(), {255, 0, 0, 255});
                       return p;
                   }(),
                   2, 2, Rgb{90, 80, 70}},
        AccentCase{"overflowing_size", {}, 0xFFFFFFFFu, 0xFFFFFFFFu, std::nullopt}),
    [](const testing::TestParamInfo<AccentCase>& info) { return std::string(info.param.name); });

// Marks the pixels that the sampling grid must not see with a colour that would shift the average.
std::vector<std::uint8_t> grid_fixture(std::uint32_t side, std::uint32_t step) {
    // Off-grid pixels are red at 250, which counts and would pull the average towards red; grid
    // pixels become green 100. Only a sample taken on the grid alone averages to exactly {0, 100,
    // 0}.
    auto px = solid(side, side, {250, 0, 0, 255});
    for (std::uint32_t y = 0; y < side; y += step)
        for (std::uint32_t x = 0; x < side; x += step) {
            auto* p = px.data() + (std::size_t{y} * side + x) * 4;
            p[0] = 0;
            p[1] = 100;
        }
    return px;
}

TEST(AccentColourSampling, LargeSidesAreSampledOnTheGridOnly) {
    // 128 pixels: step 2; 1000 pixels: step 15.
    for (auto [side, step] : {std::pair{128u, 2u}, std::pair{1000u, 15u}}) {
        // At side 1000 with step 15, the grid runs from 0 to 990 on each axis.
        EXPECT_EQ(accent_colour(grid_fixture(side, step), side, side), (Rgb{0, 100, 0})) << side;
    }
}

TEST(AccentColourSampling, SmallSidesAreSampledEverywhere) {
    auto px = solid(64, 64, {100, 100, 100, 255});
    px[(63 * 64 + 63) * 4] = 255; // the last pixel shifts the sum by 155
    auto got = accent_colour(px, 64, 64);
    ASSERT_TRUE(got);
    // The expected red is the floor of the average over all 4096 pixels: 409755 / 4096, rounded
    // down.
    EXPECT_EQ(got->r, (100u * 4095 + 255) / 4096);
}

TEST(ReadBins, ReplacesNonFiniteValuesOnly) {
    AnalyserTap tap;
    std::array<float, AnalyserTap::BINS> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<float>(i) * 0.25f - 1.0f;
    levels[5] = std::numeric_limits<float>::quiet_NaN();
    levels[7] = -std::numeric_limits<float>::infinity();
    levels[9] = std::numeric_limits<float>::infinity();
    tap.publish(levels);

    auto bins = read_bins(tap);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (i == 5 || i == 7 || i == 9) {
            EXPECT_EQ(bins[i], 0.0f) << i;
            // Negative infinity too must become +0, not -0.
            EXPECT_FALSE(std::signbit(bins[i])) << i;
        } else {
            EXPECT_EQ(bins[i], levels[i]) << i;
        }
    }
    // One publish leaves the generation at 1, and reading does not advance it.
    EXPECT_EQ(tap.generation.load(), 1u);
}

} // namespace
} // namespace fenwa::visual
