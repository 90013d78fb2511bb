#pragma once

// Plain values for drawing: a cover's representative colour and a safe copy of the analyser levels.

#include "visual/analyser_tap.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace fenwa::visual {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The average of the visibly coloured pixels of an 8-bit RGBA picture (rows top to bottom, no
// padding), sampled on a grid of about 64 by 64; transparent, near-black and near-white pixels
// are skipped. Nothing when no pixel counts or the data is shorter than the picture.
std::optional<Rgb> accent_colour(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                 std::uint32_t height);

// The 24 published levels, with infinities and NaN replaced by 0.0 so that they can be drawn.
std::array<float, AnalyserTap::BINS> read_bins(const AnalyserTap& tap);

} // namespace fenwa::visual
