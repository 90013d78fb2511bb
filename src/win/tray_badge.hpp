#pragma once

// The notification-area picture: the program's 32 by 32 tray icon with a small status badge in
// its bottom-right corner (a play triangle while playing, two pause bars while paused), drawn on
// the CPU whenever the song or the play state changes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fenwa::win {

// RGBA pixels, rows top to bottom; pixel (x, y) starts at byte (y * width + x) * 4.
struct Canvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The embedded tray picture.
std::span<const unsigned char> tray_png();

// The tray picture decoded to RGBA; nothing when it can't be decoded.
std::optional<Canvas> decode_tray_picture();

// Overwrites (no blending) every pixel whose centre lies in the circle. `rgba` holds red in its
// lowest byte, then green, blue and alpha.
void fill_circle(Canvas& canvas, float cx, float cy, float r, std::uint32_t rgba);

// Overwrites the pixels whose centres lie in the rectangle, clipped to the canvas, with the
// badge's dark colour.
void fill_rect(Canvas& canvas, float x, float y, float w, float h);

// The tray picture with the playing or paused badge; nothing when the picture can't be decoded.
std::optional<Canvas> compose_tray_badge(bool playing);

} // namespace fenwa::win
