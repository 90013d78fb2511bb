/*
 * Plain value types for layout in logical points: Vec2 for points and sizes, Rect as a pair of min
 * and max corners, CornerRadius for per-corner rounding and Align2 for placing a size against an
 * anchor. All of them are constexpr and work directly on their float fields, with no
 * normalisation. A Rect whose min passes its max is kept as it is, and is_positive reports it.
 * Rect is built from Vec2 arithmetic, and Align2::anchor_size turns an anchor and a size into a
 * Rect.
 */
#pragma once

// Points, sizes and rectangles in the toolkit's logical points (32-bit floats), y downwards.

#include <algorithm>
#include <cmath>
#include <limits>

namespace fenwa::ui::toolkit {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr bool operator==(const Vec2&) const = default;
    // Euclidean length, e.g. (3, 4) gives 5.
    float length() const { return std::sqrt(x * x + y * y); }
};

constexpr Vec2 vec2(float x, float y) {
    return {x, y};
}
constexpr Vec2 splat(float v) {
    return {v, v};
}

// Infinite bounds let everything() and nothing() act as neutral elements for intersect and
// union_with.
inline constexpr float INF = std::numeric_limits<float>::infinity();

// Nothing keeps min at or below max, so intersect or shrink can produce an inverted rect, and
// is_positive is the check for that.
struct Rect {
    Vec2 min;
    Vec2 max;

    static constexpr Rect from_min_max(Vec2 a, Vec2 b) { return {a, b}; }
    static constexpr Rect from_min_size(Vec2 m, Vec2 size) { return {m, m + size}; }
    // Half the size on each side of the centre, e.g. centre (10, 10) and size (4, 2) give (8, 9)
    // to (12, 11).
    static constexpr Rect from_center_size(Vec2 c, Vec2 size) {
        return {c - size / 2.0f, c + size / 2.0f};
    }
    // Everything: the clip of a context that clips nothing.
    static constexpr Rect everything() { return {{-INF, -INF}, {INF, INF}}; }
    // An inverted infinite rect: union_with it returns the other rect unchanged, because min picks
    // the other's min and max picks the other's max; is_positive is false.
    static constexpr Rect nothing() { return {{INF, INF}, {-INF, -INF}}; }

    constexpr float left() const { return min.x; }
    constexpr float right() const { return max.x; }
    constexpr float top() const { return min.y; }
    constexpr float bottom() const { return max.y; }
    constexpr float width() const { return max.x - min.x; }
    constexpr float height() const { return max.y - min.y; }
    constexpr Vec2 size() const { return {width(), height()}; }
    constexpr Vec2 center() const { return {(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f}; }
    constexpr Vec2 left_top() const { return min; }
    constexpr Vec2 right_bottom() const { return max; }
    // Strict comparisons, so a zero-width or zero-height rect such as (0, 0) to (10, 0) is not
    // positive.
    constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }

    // Inclusive on all four edges, so a point lying exactly on max still counts as inside.
    constexpr bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    // Inclusive, so rects that only share an edge, such as x in [0, 10] and [10, 20], intersect
    // even though intersect() gives them zero width.
    constexpr bool intersects(const Rect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    // For disjoint rects the result is inverted, e.g. x in [0, 5] and [10, 20] give min 10 and max
    // 5.
    constexpr Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    constexpr Rect union_with(const Rect& o) const {
        return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
                {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
    }
    // A negative amount shrinks the rect; shrinking past half the size inverts it, e.g. a width of
    // 4 shrunk by 3 becomes a width of -2.
    constexpr Rect expand(float by) const { return {min - splat(by), max + splat(by)}; }
    constexpr Rect expand2(Vec2 by) const { return {min - by, max + by}; }
    constexpr Rect shrink(float by) const { return expand(-by); }
    constexpr Rect translate(Vec2 by) const { return {min + by, max + by}; }
    // Scaled about its centre.
    constexpr Rect scale_from_center(float s) const {
        return from_center_size(center(), size() * s);
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Corner radii, clockwise from the top left.
struct CornerRadius {
    float nw = 0.0f;
    float ne = 0.0f;
    float se = 0.0f;
    float sw = 0.0f;

    constexpr CornerRadius() = default;
    constexpr CornerRadius(float all) : nw(all), ne(all), se(all), sw(all) {}
    constexpr CornerRadius(float nw_, float ne_, float se_, float sw_)
        : nw(nw_), ne(ne_), se(se_), sw(sw_) {}
    constexpr bool is_uniform() const { return nw == ne && ne == se && se == sw; }
    // Each radius plus `by`, clamped at zero, e.g. 4 grown by -6 becomes 0 rather than -2.
    constexpr CornerRadius grown(float by) const {
        auto g = [by](float r) { return std::max(r + by, 0.0f); };
        return {g(nw), g(ne), g(se), g(sw)};
    }
    constexpr bool operator==(const CornerRadius&) const = default;
};

// Where a text or a box sits relative to an anchor point: 0 left/top, 0.5 centre, 1 right/bottom.
struct Align2 {
    float x = 0.0f;
    float y = 0.0f;

    static constexpr Align2 left_top() { return {0.0f, 0.0f}; }
    static constexpr Align2 left_center() { return {0.0f, 0.5f}; }
    static constexpr Align2 center_center() { return {0.5f, 0.5f}; }
    static constexpr Align2 right_center() { return {1.0f, 0.5f}; }
    static constexpr Align2 center_top() { return {0.5f, 0.0f}; }
    static constexpr Align2 right_top() { return {1.0f, 0.0f}; }
    static constexpr Align2 left_bottom() { return {0.0f, 1.0f}; }
    static constexpr Align2 center_bottom() { return {0.5f, 1.0f}; }
    // The rectangle of `size` placed at `anchor` by this alignment.
    constexpr Rect anchor_size(Vec2 anchor, Vec2 size) const {
        // The anchor sits at fraction (x, y) of the size, e.g. anchor (100, 50), size (40, 20) and
        // right_center give min (60, 40) and max (100, 60).
        Vec2 m{anchor.x - size.x * x, anchor.y - size.y * y};
        return Rect::from_min_size(m, size);
    }
    constexpr bool operator==(const Align2&) const = default;
};

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::Align2;
using toolkit::CornerRadius;
using toolkit::Rect;
using toolkit::Vec2;
} // namespace fenwa::ui
