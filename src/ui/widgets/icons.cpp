/*
 * Paints vector icons straight through the Painter into the rectangle given, without taking layout
 * space. Several scale every coordinate by rect.width()/22, so they keep their shape at any width.
 * Others place points at fixed pixel offsets from the edges or centre, so they fit only rectangles
 * near the size they were laid out for. Angles are in degrees from +x, and screen y grows
 * downward.
 */
#include "ui/widgets/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace fenwa::ui::widgets {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

float rad(float degrees) {
    return degrees * PI / 180.0f;
}

// Because y points down, -90 degrees is straight up and positive angles turn clockwise.
Vec2 polar(Vec2 c, float r, float degrees) {
    return {c.x + r * std::cos(rad(degrees)), c.y + r * std::sin(rad(degrees))};
}

Stroke stroke(float w, Color32 c) {
    return {w, c};
}

// The play triangle of a rectangle: x extents follow its width, y extents its height.
std::array<Vec2, 3> play_triangle(Rect r) {
    // The triangle's height is 96% of the rectangle's. Its x range is shifted right by 5.5% of the
    // width: for w = 22 it runs from c.x - 5.26 to c.x + 10.45.
    const float w = r.width(), h = r.height();
    const Vec2 c = r.center();
    const float q = c.x + 0.055f * w;
    return {{{q - 0.294f * w, c.y - 0.48f * h},
             {q + 0.42f * w, c.y},
             {q - 0.294f * w, c.y + 0.48f * h}}};
}

} // namespace

// Ten points alternate between radius r and 0.45r, starting straight up and stepping 36 degrees.
// The centre sits 0.1r below the rectangle's centre. Example: a 20 x 20 rectangle gives an outer
// radius of 8.8 and an inner one of 3.96.
std::array<Vec2, 10> star_points(Rect rect) {
    const float r = 0.44f * std::min(rect.width(), rect.height());
    const Vec2 m{rect.center().x, rect.center().y + 0.1f * r};
    std::array<Vec2, 10> out;
    for (int k = 0; k < 10; ++k)
        out[static_cast<std::size_t>(k)] =
            polar(m, k % 2 == 0 ? r : 0.45f * r, -90.0f + 36.0f * static_cast<float>(k));
    return out;
}

// A fan of ten triangles from the centre vertex (index 0) to each pair of neighbouring points; the
// last closes 10 back to 1. The centre repeats star_points' offset so the fan meets the points.
void icon_star(Painter& p, Rect rect, Color32 colour) {
    const auto pts = star_points(rect);
    const float r = 0.44f * std::min(rect.width(), rect.height());
    std::vector<toolkit::Vertex> v;
    v.push_back({{rect.center().x, rect.center().y + 0.1f * r}, colour});
    for (Vec2 pt : pts)
        v.push_back({pt, colour});
    std::vector<std::uint32_t> idx;
    for (std::uint32_t k = 1; k <= 9; ++k)
        idx.insert(idx.end(), {0, k, k + 1});
    idx.insert(idx.end(), {0, 10, 1});
    p.mesh(v, idx);
}

void icon_play(Painter& p, Rect rect, Color32 colour) {
    const auto tri = play_triangle(rect);
    p.polygon_filled(tri, colour);
}

// t runs from play (0) to pause (1); NaN counts as 0 and values clamp. Near the ends the plain
// play or pause shapes are drawn.
void icon_play_pause(Painter& p, Rect rect, Color32 colour, float t) {
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    if (t < 0.02f) {
        icon_play(p, rect, colour);
        return;
    }
    const float w = rect.width(), h = rect.height();
    const Vec2 c = rect.center();
    if (t > 0.98f) {
        for (float dx : {-0.15f, 0.15f})
            p.rect_filled(Rect::from_center_size({c.x + dx * w, c.y}, {0.17f * w, 0.94f * h}), 1.0f,
                          colour);
        return;
    }
    // Between the ends, the left bar widens from zero to 0.17w off the triangle's left edge. The
    // right shape narrows from the triangle toward a bar centred at xr with half-width e. At t = 0
    // it is the triangle with its tip 1 px tall, because hh is floored at 0.5.
    const float q = c.x + 0.055f * w * (1.0f - t);
    const float xl = q - 0.294f * w;
    const float xb = xl + 0.17f * w * t;
    const float xt = q + 0.42f * w;
    const float xr = xt - 0.27f * w * t;
    const float e = 0.085f * w * t;
    const float hh = std::max(0.48f * h * t, 0.5f);
    const float yb = 0.48f * h * (1.0f - t);
    const float top = c.y - 0.48f * h, bottom = c.y + 0.48f * h;
    const Vec2 left[] = {{xl, top}, {xb, top}, {xb, bottom}, {xl, bottom}};
    p.polygon_filled(left, colour);
    const Vec2 right[] = {{xb, c.y - yb},     {xr - e, c.y - hh}, {xr + e, c.y - hh},
                          {xr + e, c.y + hh}, {xr - e, c.y + hh}, {xb, c.y + yb}};
    p.polygon_filled(right, colour);
}

// The sign of direction mirrors the glyph: +1 points right, -1 left, and other magnitudes scale
// its width. The bar is 2 px wide and sits just beyond the tip.
void icon_skip(Painter& p, Rect rect, Color32 colour, float direction) {
    const float w = rect.width(), h = rect.height();
    const Vec2 c = rect.center();
    const float a = 0.3f * w * direction;
    const Vec2 tri[] = {{c.x - 0.25f * a, c.y - 0.34f * h},
                        {c.x + 0.85f * a, c.y},
                        {c.x - 0.25f * a, c.y + 0.34f * h}};
    p.polygon_filled(tri, colour);
    const float bx = c.x + 0.95f * a;
    p.rect_filled(Rect{{bx - 1.0f, c.y - 0.34f * h}, {bx + 1.0f, c.y + 0.34f * h}}, 1.0f, colour);
}

void icon_heart(Painter& p, Rect rect, Color32 colour, bool filled) {
    // Six points on a 22-unit grid: the tip 7.2 below the centre and the top dip 3.3 above it. The
    // shape is filled, or outlined with a 1.7-px stroke.
    const float s = rect.width() / 22.0f;
    const Vec2 c = rect.center();
    const Vec2 pts[] = {c + Vec2{0, 7.2f} * s,  c + Vec2{-8, -1} * s,   c + Vec2{-4.5f, -7} * s,
                        c + Vec2{0, -3.3f} * s, c + Vec2{4.5f, -7} * s, c + Vec2{8, -1} * s};
    if (filled)
        p.polygon_filled(pts, colour);
    else
        p.closed_line(pts, stroke(1.7f, colour));
}

void icon_drag_grip(Painter& p, Rect rect, Color32 colour) {
    const Vec2 c = rect.center();
    // Two columns of three dots at fixed 5-px steps, whatever the rectangle's size.
    for (float dy : {-5.0f, 0.0f, 5.0f})
        for (float dx : {-2.5f, 2.5f})
            p.circle_filled({c.x + dx, c.y + dy}, 1.35f, colour);
}

void icon_list(Painter& p, Rect rect, Color32 colour) {
    for (float y : {rect.min.y + 6.0f, rect.center().y, rect.max.y - 6.0f}) {
        p.circle_filled({rect.min.x + 4.5f, y}, 1.3f, colour);
        p.line_segment({rect.min.x + 8.5f, y}, {rect.max.x - 3.5f, y}, stroke(1.5f, colour));
    }
}

// Goes 260 degrees around the outer circle, then back along a slightly smaller circle offset up
// and right. Closing the two arcs leaves a crescent. The 54 reserved points are the two arcs of
// 27.
void icon_moon(Painter& p, Rect rect, Color32 colour) {
    const float r = 0.33f * rect.width();
    const Vec2 c = rect.center();
    std::vector<Vec2> pts;
    pts.reserve(54);
    for (int i = 0; i < 27; ++i)
        pts.push_back(polar(c, r, -100.0f + 10.0f * static_cast<float>(i)));
    const Vec2 inner_c = c + Vec2{0.52f * r, -0.32f * r};
    for (int i = 0; i < 27; ++i)
        pts.push_back(polar(inner_c, 0.92f * r, 160.0f - 10.0f * static_cast<float>(i)));
    p.closed_line(pts, stroke(1.7f, colour));
}

void icon_note(Painter& p, Rect rect, Color32 colour) {
    const float s = rect.width() / 22.0f;
    const Vec2 c = rect.center();
    p.circle_filled(c + Vec2{-4, 5} * s, 3.0f * s, colour);
    p.line_segment(c + Vec2{-1.2f, 5} * s, c + Vec2{-1.2f, -7} * s, stroke(1.7f, colour));
    const Vec2 flag[] = {c + Vec2{-1.2f, -7.5f} * s, c + Vec2{6, -5.5f} * s, c + Vec2{6, -2.5f} * s,
                         c + Vec2{-1.2f, -4.5f} * s};
    p.polygon_filled(flag, colour);
}

// The third line stops 6 px short of the others, leaving the bottom-right corner for an 8-px play
// triangle.
void icon_playlist(Painter& p, Rect rect, Color32 colour) {
    const float x0 = rect.min.x, x1 = rect.max.x, y0 = rect.min.y;
    p.line_segment({x0 + 3.5f, y0 + 5.5f}, {x1 - 3.5f, y0 + 5.5f}, stroke(1.5f, colour));
    p.line_segment({x0 + 3.5f, y0 + 10.5f}, {x1 - 3.5f, y0 + 10.5f}, stroke(1.5f, colour));
    p.line_segment({x0 + 3.5f, y0 + 15.5f}, {x1 - 9.5f, y0 + 15.5f}, stroke(1.5f, colour));
    icon_play(p, Rect::from_center_size({x1 - 6.0f, rect.max.y - 6.0f}, {8.0f, 8.0f}), colour);
}

void icon_person(Painter& p, Rect rect, Color32 colour) {
    const float s = rect.width() / 22.0f;
    const Vec2 c = rect.center();
    p.circle_stroke(c + Vec2{0, -3.6f} * s, 3.4f * s, stroke(1.7f, colour));
    std::vector<Vec2> pts;
    const Vec2 centre = c + Vec2{0, 9} * s;
    // The shoulders are the upper half of a circle below the head, 15 points from 180 to 360
    // degrees.
    for (int i = 0; i < 15; ++i)
        pts.push_back(polar(centre, 7.0f * s, 180.0f + 180.0f * static_cast<float>(i) / 14.0f));
    p.polyline(pts, stroke(1.7f, colour));
}

void icon_chevron(Painter& p, Rect rect, Color32 colour, float angle_degrees) {
    // r is 22% of the width, so at 0 degrees the chevron points left and is 2r tall.
    const float r = 0.22f * rect.width();
    const Vec2 c = rect.center();
    // Positive angles turn clockwise on screen: the left-pointing tip at 90 points up.
    const float a = rad(angle_degrees);
    const float ca = std::cos(a), sa = std::sin(a);
    auto turn = [&](Vec2 v) { return Vec2{c.x + v.x * ca - v.y * sa, c.y + v.x * sa + v.y * ca}; };
    const Vec2 pts[] = {turn({0.55f * r, -r}), turn({-0.45f * r, 0}), turn({0.55f * r, r})};
    p.polyline(pts, stroke(1.7f, colour));
}

void icon_rows(Painter& p, Rect rect, Color32 colour) {
    const Rect inner = rect.shrink(3.5f);
    const float t = inner.min.y, h = inner.height();
    // Four lines at uneven heights inside a 3.5-px inset, with a wider gap below the second.
    for (float f : {0.14f, 0.3f, 0.62f, 0.94f})
        p.line_segment({inner.min.x, t + f * h}, {inner.max.x, t + f * h}, stroke(1.5f, colour));
}

void icon_paint_palette(Painter& p, Rect rect, Color32 colour) {
    const float r = 0.4f * std::min(rect.width(), rect.height());
    const Vec2 c = rect.center();
    std::vector<Vec2> rim;
    // The rim sweeps 312 degrees from 64 degrees, leaving an open gap from 16 to 64 degrees. The
    // thumb-hole ring is drawn at 40 degrees, 0.86r out.
    for (int i = 0; i <= 44; ++i)
        rim.push_back(polar(c, r, 64.0f + 312.0f * static_cast<float>(i) / 44.0f));
    p.polyline(rim, stroke(1.7f, colour));
    p.circle_stroke(polar(c, 0.86f * r, 40.0f), 0.32f * r, stroke(1.4f, colour));
    p.circle_filled(polar(c, 0.54f * r, 172.0f), 0.13f * r, colour);
    p.circle_filled(polar(c, 0.46f * r, 208.0f), 0.13f * r, colour);
    p.circle_filled(polar(c, 0.52f * r, 246.0f), 0.13f * r, colour);
}

void icon_sliders(Painter& p, Rect rect, Color32 colour) {
    const Rect inner = rect.shrink(3.0f);
    const float l = inner.min.x, t = inner.min.y, w = inner.width(), h = inner.height();
    // Three tracks at 1/6, 1/2 and 5/6 of the inset width, with knobs at different heights.
    const float xs[] = {l + w / 6.0f, l + w / 2.0f, l + 5.0f * w / 6.0f};
    const float ys[] = {t + 0.62f * h, t + 0.34f * h, t + 0.72f * h};
    for (int i = 0; i < 3; ++i)
        p.line_segment({xs[i], t}, {xs[i], t + h}, stroke(1.5f, colour));
    for (int i = 0; i < 3; ++i)
        p.circle_filled({xs[i], ys[i]}, 2.4f, colour);
}

void icon_download(Painter& p, Rect rect, Color32 colour) {
    const Vec2 c = rect.center();
    const Stroke s = stroke(1.5f, colour);
    p.line_segment(c + Vec2{0, -7}, c + Vec2{0, 3}, s);
    p.line_segment(c + Vec2{-4, -1}, c + Vec2{0, 3}, s);
    p.line_segment(c + Vec2{4, -1}, c + Vec2{0, 3}, s);
    p.line_segment(c + Vec2{-7, 7}, c + Vec2{7, 7}, s);
}

// The tip lies 0.5 size ahead of the point, and the base 0.7 size behind at 0.62 size either side.
// Size 10 gives a tip 5 ahead and a base 12.4 wide, 7 behind. A zero direction stays zero, so all
// three vertices fall on the point.
void icon_arrowhead(Painter& p, Vec2 point, Vec2 direction, Color32 colour, float size) {
    const float len = direction.length();
    const Vec2 u = len > 0.0f ? direction / len : direction;
    const Vec2 n{-u.y, u.x};
    const Vec2 tri[] = {point + u * (0.5f * size), point - u * (0.7f * size) + n * (0.62f * size),
                        point - u * (0.7f * size) - n * (0.62f * size)};
    p.polygon_filled(tri, colour);
}

} // namespace fenwa::ui::widgets
