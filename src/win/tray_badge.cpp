/*
 * Builds the notification-area picture with its status badge. stb decodes the embedded PNG into an
 * RGBA Canvas, then a dark ring, a light disc and a dark play or pause mark are painted over the
 * bottom-right corner. Each shape overwrites the pixels whose centres fall inside it, with no
 * blending, so the order of painting decides what shows. Each fill first clips its bounding box to
 * the canvas through bound, which keeps put inside the pixel buffer.
 */
#include "win/tray_badge.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fenwa::win {

namespace {

// Packs red into the lowest byte and alpha into the highest, the same order in which put unpacks a
// colour into the four bytes of a pixel.
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

constexpr std::uint32_t BADGE_RING = rgba(12, 14, 18, 235);
constexpr std::uint32_t BADGE_DISC = rgba(238, 243, 248, 255);
constexpr std::uint32_t BADGE_MARK = rgba(16, 18, 22, 255);

// A pixel bound: floor or ceil already applied; negative and NaN values saturate at 0 and the
// result never passes `limit`.
std::uint32_t bound(float value, std::uint32_t limit) {
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(limit))
        return limit;
    return static_cast<std::uint32_t>(value);
}

// Does no range check: callers must pass x below width and y below height, which the clipped loops
// of the fills guarantee.
void put(Canvas& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
    std::uint8_t* p = canvas.pixels.data() + (std::size_t(y) * canvas.width + x) * 4;
    p[0] = static_cast<std::uint8_t>(colour);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour >> 16);
    p[3] = static_cast<std::uint8_t>(colour >> 24);
}

struct Point {
    float x;
    float y;
};

// Twice the signed area of the triangle a, b, point: positive on one side of the line through a
// and b, negative on the other, and zero on the line.
float edge(Point a, Point b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

void fill_triangle(Canvas& canvas, Point a, Point b, Point c, std::uint32_t colour) {
    const std::uint32_t x0 = bound(std::floor(std::min({a.x, b.x, c.x})), canvas.width);
    const std::uint32_t x1 = bound(std::ceil(std::max({a.x, b.x, c.x})), canvas.width);
    const std::uint32_t y0 = bound(std::floor(std::min({a.y, b.y, c.y})), canvas.height);
    const std::uint32_t y1 = bound(std::ceil(std::max({a.y, b.y, c.y})), canvas.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            // The edges run around the triangle (A to B, B to C, C to A), so a centre inside it
            // sees one sign on all three; zero counts as inside.
            const float e0 = edge(a, b, px, py);
            const float e1 = edge(b, c, px, py);
            const float e2 = edge(c, a, px, py);
            // Only a mix of signs rejects a pixel, so a, b and c may be given in either winding.
            const bool negative = e0 < 0 || e1 < 0 || e2 < 0;
            const bool positive = e0 > 0 || e1 > 0 || e2 > 0;
            if (!(negative && positive))
                put(canvas, x, y, colour);
        }
    }
}

} // namespace

std::optional<Canvas> decode_tray_picture() {
    const auto png = tray_png();
    int w = 0;
    int h = 0;
    int channels = 0;
    stbi_uc* data =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    // Asking stb for four channels converts any source format to RGBA; a failed decode or an image
    // with no pixels yields nothing.
    if (data == nullptr || w <= 0 || h <= 0) {
        stbi_image_free(data);
        return std::nullopt;
    }
    Canvas canvas;
    canvas.width = static_cast<std::uint32_t>(w);
    canvas.height = static_cast<std::uint32_t>(h);
    canvas.pixels.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(data);
    return canvas;
}

void fill_circle(Canvas& canvas, float cx, float cy, float r, std::uint32_t colour) {
    // The box runs from floor(cx - r) to ceil(cx + r), clipped to the canvas; centres at distance
    // exactly r are painted too.
    const std::uint32_t x0 = bound(std::floor(cx - r), canvas.width);
    const std::uint32_t x1 = bound(std::ceil(cx + r), canvas.width);
    const std::uint32_t y0 = bound(std::floor(cy - r), canvas.height);
    const std::uint32_t y1 = bound(std::ceil(cy + r), canvas.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r)
                put(canvas, x, y, colour);
        }
    }
}

void fill_rect(Canvas& canvas, float x, float y, float w, float h) {
    // Pixels whose centres lie inside, as for the circle and the triangle: rounding the edges
    // outwards would close the one-pixel gap between the pause bars on the 32-pixel icon and
    // paint a stop square.
    const std::uint32_t x0 = bound(std::ceil(x - 0.5f), canvas.width);
    const std::uint32_t x1 = bound(std::ceil(x + w - 0.5f), canvas.width);
    const std::uint32_t y0 = bound(std::ceil(y - 0.5f), canvas.height);
    const std::uint32_t y1 = bound(std::ceil(y + h - 0.5f), canvas.height);
    for (std::uint32_t py = y0; py < y1; ++py)
        for (std::uint32_t px = x0; px < x1; ++px)
            put(canvas, px, py, BADGE_MARK);
}

std::optional<Canvas> compose_tray_badge(bool playing) {
    auto canvas = decode_tray_picture();
    if (!canvas)
        return std::nullopt;
    // Sizes come from the shorter side so the badge fits a non-square picture; for a 32 by 32
    // picture r = 7.68, pad = 1.28 and the centre sits at (23.04, 23.04).
    const float m = static_cast<float>(std::min(canvas->width, canvas->height));
    const float r = 0.24f * m;
    const float pad = 0.04f * m;
    const float cx = static_cast<float>(canvas->width) - r - pad;
    const float cy = static_cast<float>(canvas->height) - r - pad;
    // The ring goes first and the disc at 0.86 r then covers most of it, leaving a dark band 0.14
    // r wide, about 1.1 pixels at 32.
    fill_circle(*canvas, cx, cy, r, BADGE_RING);
    fill_circle(*canvas, cx, cy, 0.86f * r, BADGE_DISC);
    if (playing) {
        // At 32 pixels s = 4.76, the left edge stands at x = 21.14 from y = 18.28 to 27.80, and
        // the tip reaches x = 26.61.
        const float s = 0.62f * r;
        const Point a{cx - 0.4f * s, cy - s};
        const Point b{cx - 0.4f * s, cy + s};
        const Point c{cx - 0.4f * s + 1.15f * s, cy};
        fill_triangle(*canvas, a, b, c, BADGE_MARK);
    } else {
        // At 32 pixels v = 4.45 and the bars stand 0.24 v apart, about 1.07 pixels, so fill_rect
        // leaves column 23 empty between them over rows 19 to 26.
        const float v = 0.58f * r;
        fill_rect(*canvas, cx - 0.36f * v - 0.12f * v, cy - v, 0.36f * v, 2.0f * v);
        fill_rect(*canvas, cx + 0.12f * v, cy - v, 0.36f * v, 2.0f * v);
    }
    return canvas;
}

} // namespace fenwa::win
