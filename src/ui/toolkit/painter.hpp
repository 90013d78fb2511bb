#pragma once

// The painter: every shape the interface draws goes through here. Colours arrive premultiplied
// and are handed to ImGui (which blends straight alpha) un-multiplied, once. A painter can also
// record its shapes, so that tests check geometry and colours without a renderer.

#include "ui/toolkit/color.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/geometry.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct ImDrawList;

namespace fenwa::ui::toolkit {

// Where a stroke lies relative to the edge it follows.
enum class StrokeKind : unsigned char { Inside, Middle, Outside };

struct Stroke {
    float width = 0.0f;
    Color32 color;
    constexpr bool operator==(const Stroke&) const = default;
};

struct TextureId {
    std::uintptr_t value = 0;
    constexpr bool operator==(const TextureId&) const = default;
};

struct Vertex {
    Vec2 pos;
    Color32 color;
};

namespace shape {
struct RectFilled {
    Rect rect;
    CornerRadius radius;
    Color32 color;
};
struct RectStroke {
    Rect rect;
    CornerRadius radius;
    Stroke stroke;
    StrokeKind kind = StrokeKind::Inside;
};
struct Circle {
    Vec2 center;
    float radius = 0.0f;
    Color32 fill;  // transparent for an outline only
    Stroke stroke; // width 0 for a fill only
};
struct Line {
    Vec2 a;
    Vec2 b;
    Stroke stroke;
};
// A polyline (open, stroked), an outline (closed, stroked) or a filled polygon (closed).
struct Path {
    std::vector<Vec2> points;
    bool closed = false;
    Color32 fill;
    Stroke stroke;
};
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
};
struct Image {
    TextureId texture;
    Rect rect;
    Rect uv;
    Color32 tint;
    CornerRadius radius;
};
struct Text {
    Rect rect; // where the laid-out text lies
    std::string text;
    FontId font;
    Color32 color;
};
} // namespace shape

using Shape = std::variant<shape::RectFilled, shape::RectStroke, shape::Circle, shape::Line,
                           shape::Path, shape::Mesh, shape::Image, shape::Text>;

// The shapes a painter was asked to draw, in order, with their final colours.
class Recorder {
public:
    std::vector<Shape> shapes;

    template <class T> std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const Shape& s : shapes)
            if (auto* p = std::get_if<T>(&s))
                out.push_back(p);
        return out;
    }
    void clear() { shapes.clear(); }
};

class Painter {
public:
    // A painter that draws into `list` (may be null: nothing is drawn) and records into
    // `recorder` (may be null).
    Painter(ImDrawList* list, Fonts* fonts, Rect clip, Recorder* recorder = nullptr)
        : list_(list), fonts_(fonts), clip_(clip), recorder_(recorder) {}

    Rect clip_rect() const { return clip_; }
    void set_clip_rect(Rect clip) { clip_ = clip; }
    // A copy that clips to the intersection with `clip`.
    Painter with_clip_rect(Rect clip) const;
    // Every colour painted is faded by this factor (a disabled scope paints at half).
    float opacity() const { return opacity_; }
    void set_opacity(float o) { opacity_ = o; }
    Fonts* fonts() const { return fonts_; }
    Recorder* recorder() const { return recorder_; }
    ImDrawList* draw_list() const { return list_; }

    void rect_filled(Rect rect, CornerRadius radius, Color32 color);
    void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind);
    void circle_filled(Vec2 center, float radius, Color32 color);
    void circle_stroke(Vec2 center, float radius, Stroke stroke);
    void line_segment(Vec2 a, Vec2 b, Stroke stroke);
    void polyline(std::span<const Vec2> points, Stroke stroke);
    void closed_line(std::span<const Vec2> points, Stroke stroke);
    // Filled polygon, convex or not (a simple polygon in either winding).
    void polygon_filled(std::span<const Vec2> points, Color32 color);
    // Triangles with colours per vertex, untextured.
    void mesh(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices);
    void image(TextureId texture, Rect rect, Rect uv, Color32 tint, CornerRadius radius = {});
    // Lays out `text` on one line in `font`, places it at `anchor` by `align` and paints it;
    // returns the rectangle the text takes. Nothing is painted for an empty text.
    Rect text(Vec2 anchor, Align2 align, std::string_view text, FontId font, Color32 color);

private:
    Color32 final_color(Color32 c) const { return opacity_ >= 1.0f ? c : c.faded(opacity_); }
    bool visible(Rect bounds) const;
    void record(Shape s);
    void push_clip();
    void pop_clip();

    ImDrawList* list_;
    Fonts* fonts_;
    Rect clip_;
    Recorder* recorder_;
    float opacity_ = 1.0f;
};

// Triangulates a simple polygon by ear clipping; indices into `points`, three per triangle.
// Collinear and degenerate inputs give fewer (or no) triangles, never a crash.
std::vector<std::uint32_t> triangulate(std::span<const Vec2> points);
// Twice the signed area: positive when the points run clockwise on screen (y down).
float signed_area2(std::span<const Vec2> points);
bool is_convex(std::span<const Vec2> points);

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::Painter;
using toolkit::Stroke;
using toolkit::StrokeKind;
using toolkit::TextureId;
} // namespace fenwa::ui
