/*
 * Reduces an RGBA picture to one average colour and copies analyser levels into a drawable array.
 * accent_colour checks the buffer size, samples a sparse grid, keeps pixels that pass counts and
 * averages their channels; read_bins reads each bin from the tap and zeroes non-finite values.
 */
#include "visual/visual.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::visual {

namespace {

// Sampling at most about 64 positions a side keeps the cost flat for large covers.
constexpr std::uint64_t GRID = 64;
constexpr std::uint8_t MIN_ALPHA = 32;
constexpr std::uint8_t NEAR_BLACK_MAX = 16;
constexpr std::uint8_t NEAR_WHITE_MAX = 241;
constexpr std::uint8_t NEAR_WHITE_MIN = 221;

// A pixel counts when it is opaque enough and neither near black nor near white: (10, 5, 0) fails
// because its brightest channel is below 16, and (250, 230, 225) fails because its brightest is at
// least 241 and its dimmest at least 221.
bool counts(const std::uint8_t* px) {
    if (px[3] < MIN_ALPHA)
        return false;
    std::uint8_t hi = std::max({px[0], px[1], px[2]});
    std::uint8_t lo = std::min({px[0], px[1], px[2]});
    if (hi < NEAR_BLACK_MAX)
        return false;
    if (hi >= NEAR_WHITE_MAX && lo >= NEAR_WHITE_MIN)
        return false;
    return true;
}

} // namespace

std::optional<Rgb> accent_colour(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                 std::uint32_t height) {
    if (width == 0 || height == 0)
        return std::nullopt;
    const std::uint64_t w = width;
    const std::uint64_t h = height;
    std::uint64_t area = 0;
    std::uint64_t needed = 0;
    // Both products are checked in 64 bits, so a size whose byte count can't be represented gives
    // nothing instead of wrapping.
    if (__builtin_mul_overflow(w, h, &area) || __builtin_mul_overflow(area, 4u, &needed))
        return std::nullopt;
    if (pixels.size() < needed)
        return std::nullopt;

    // A picture 1000 wide steps 15 columns (0, 15 … 990, so 67 per row); one narrower than 64
    // steps 1.
    const std::uint64_t col_step = std::max<std::uint64_t>(w / GRID, 1);
    const std::uint64_t row_step = std::max<std::uint64_t>(h / GRID, 1);
    std::uint64_t sum_r = 0;
    std::uint64_t sum_g = 0;
    std::uint64_t sum_b = 0;
    std::uint64_t count = 0;
    for (std::uint64_t y = 0; y < h; y += row_step) {
        for (std::uint64_t x = 0; x < w; x += col_step) {
            const std::uint8_t* px = pixels.data() + (y * w + x) * 4;
            if (!counts(px))
                continue;
            sum_r += px[0];
            sum_g += px[1];
            sum_b += px[2];
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // Each mean is at most 255, so the cast keeps it whole.
    return Rgb{static_cast<std::uint8_t>(sum_r / count), static_cast<std::uint8_t>(sum_g / count),
               static_cast<std::uint8_t>(sum_b / count)};
}

std::array<float, AnalyserTap::BINS> read_bins(const AnalyserTap& tap) {
    std::array<float, AnalyserTap::BINS> out{};
    for (std::size_t i = 0; i < AnalyserTap::BINS; ++i) {
        float v = tap.load_bin(i);
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
    return out;
}

} // namespace fenwa::visual
