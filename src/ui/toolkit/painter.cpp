/*
 * Draws the toolkit's shapes into an ImGui draw list and records each request for tests. Every
 * public Painter method follows the same order: fade the colour by the painter's opacity, record
 * the shape, skip the drawing if it is transparent, empty or outside the clip, then push the clip,
 * issue the ImGui calls and pop the clip. The helpers in the unnamed namespace convert types and
 * colours, fit corner radii and build paths. Concave polygons are triangulated here by ear
 * clipping and filled with a hand-built, anti-aliased mesh that is written straight into the
 * list's buffers.
 */
#include "ui/toolkit/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

namespace fenwa::ui::toolkit {

namespace {

ImVec2 iv(Vec2 v) {
    return {v.x, v.y};
}

// Colours arrive premultiplied, and ImGui blends straight alpha, so they are un-multiplied here
// right before they are handed over.
ImU32 straight(Color32 c) {
    auto u = c.to_unmultiplied();
    return IM_COL32(u[0], u[1], u[2], u[3]);
}

// Starts from the empty rectangle so that the first point sets the bounds; an empty span gives
// back that empty rectangle.
Rect bounds_of(std::span<const Vec2> points) {
    Rect r = Rect::nothing();
    for (Vec2 p : points)
        r = r.union_with({p, p});
    return r;
}

// Radii that fit the rectangle: no corner wider than half the shorter side.
CornerRadius fitted(CornerRadius r, Rect rect) {
    // A rectangle with negative extent gets a limit of 0. Example: a 40×10 rect with all radii 8
    // has a limit of 5, so every corner becomes 5.
    float limit = std::max(std::min(rect.width(), rect.height()) * 0.5f, 0.0f);
    // A NaN or infinite radius counts as a square corner.
    auto f = [limit](float v) { return std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, limit); };
    return {f(r.nw), f(r.ne), f(r.se), f(r.sw)};
}

// A clockwise rounded-rectangle path with its own radius at each corner.
void path_rounded_rect(ImDrawList* list, Rect rect, CornerRadius radius) {
    CornerRadius r = fitted(radius, rect);
    constexpr float PI = std::numbers::pi_v<float>;
    // A corner of radius 0 adds its sharp point. Otherwise it adds a quarter arc from angle a0,
    // measured in ImGui's y-down screen angles.
    auto corner = [&](float rad, Vec2 center, Vec2 sharp, float a0) {
        if (rad <= 0.0f)
            list->PathLineTo(iv(sharp));
        else
            list->PathArcTo(iv(center), rad, a0, a0 + PI * 0.5f);
    };
    // The corners go nw, ne, se, sw, starting at angles π, 1.5π, 0 and 0.5π, so the path runs
    // clockwise on screen and each arc ends where the next edge starts.
    corner(r.nw, {rect.min.x + r.nw, rect.min.y + r.nw}, rect.min, PI);
    corner(r.ne, {rect.max.x - r.ne, rect.min.y + r.ne}, {rect.max.x, rect.min.y}, PI * 1.5f);
    corner(r.se, {rect.max.x - r.se, rect.max.y - r.se}, rect.max, 0.0f);
    corner(r.sw, {rect.min.x + r.sw, rect.max.y - r.sw}, {rect.min.x, rect.max.y}, PI * 0.5f);
}

// An anti-aliased fill of a simple polygon that may be concave: the triangulated inside plus a
// fringe along the outline that fades to transparent, as ImGui does for convex shapes.
void fill_concave(ImDrawList* list, std::span<const Vec2> pts, ImU32 col) {
    std::vector<Vec2> p(pts.begin(), pts.end());
    // Forces a positive signed area (clockwise on screen), so that the normals computed below
    // point outward.
    if (signed_area2(p) < 0.0f)
        std::reverse(p.begin(), p.end());
    std::vector<std::uint32_t> tris = triangulate(p);
    const std::size_t n = p.size();
    // A degenerate outline that gave no triangles draws nothing. Nothing has been reserved in the
    // list at that point.
    if (tris.empty() || n < 3)
        return;
    const float aa = list->_FringeScale;
    std::vector<Vec2> normals(n);
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 d = p[(i + 1) % n] - p[i];
        float len = d.length();
        // (d.y, -d.x) is the outward normal for clockwise points. Example: the edge (0,0)→(1,0) of
        // a y-down square gets (0,-1), which points up and away from the inside. A zero-length
        // edge gets a zero normal.
        normals[i] = len > 0.0f ? Vec2{d.y / len, -d.x / len} : Vec2{};
    }
    // The same colour with alpha 0, used for the outer edge of the fringe.
    const ImU32 col_trans = col & ~IM_COL32_A_MASK;
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    // Each point gives two vertices: 2i is the opaque inner one and 2i+1 the transparent outer
    // one. Each edge adds a fringe quad of 6 indices on top of the fill's triangles.
    const int idx_count = static_cast<int>(tris.size() + n * 6);
    const int vtx_count = static_cast<int>(n * 2);
    list->PrimReserve(idx_count, vtx_count);
    // The running vertex index before these vertices are written. Indices are offset from it.
    const auto base = static_cast<unsigned int>(list->_VtxCurrentIdx);
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 n0 = normals[(i + n - 1) % n];
        Vec2 n1 = normals[i];
        Vec2 dm = (n0 + n1) * 0.5f;
        float d2 = dm.x * dm.x + dm.y * dm.y;
        // Dividing the averaged normal by its squared length gives a miter. Example: at a
        // right-angle corner with normals (0,-1) and (1,0), dm=(0.5,-0.5) and d2=0.5, so dm
        // becomes (1,-1). The 100 cap and the tiny-length guard keep spikes and reversed edges
        // finite.
        if (d2 > 0.000001f) {
            float inv = std::min(1.0f / d2, 100.0f);
            dm = dm * inv;
        }
        // Splits the fringe width half inward and half outward around the true outline.
        dm = dm * (aa * 0.5f);
        Vec2 inner = p[i] - dm;
        Vec2 outer = p[i] + dm;
        list->_VtxWritePtr[0].pos = iv(inner);
        list->_VtxWritePtr[0].uv = uv;
        list->_VtxWritePtr[0].col = col;
        list->_VtxWritePtr[1].pos = iv(outer);
        list->_VtxWritePtr[1].uv = uv;
        list->_VtxWritePtr[1].col = col_trans;
        list->_VtxWritePtr += 2;
    }
    // The triangulated fill only uses the opaque inner vertices, at 2·t.
    for (std::uint32_t t : tris)
        *list->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + t * 2);
    // Two triangles per edge join the inner and outer vertices of point i and point i+1, so the
    // alpha fades from col to 0 across the fringe.
    for (std::size_t i = 0; i < n; ++i) {
        auto i0 = static_cast<unsigned int>(i * 2);
        auto i1 = static_cast<unsigned int>(((i + 1) % n) * 2);
        ImDrawIdx q[6] = {
            static_cast<ImDrawIdx>(base + i1),     static_cast<ImDrawIdx>(base + i0),
            static_cast<ImDrawIdx>(base + i0 + 1), static_cast<ImDrawIdx>(base + i0 + 1),
            static_cast<ImDrawIdx>(base + i1 + 1), static_cast<ImDrawIdx>(base + i1)};
        for (ImDrawIdx v : q)
            *list->_IdxWritePtr++ = v;
    }
    // The vertices were written through the pointer directly, not through PrimWriteVtx, so the
    // running vertex index must be moved past them by hand. Without this, later primitives would
    // reuse these indices.
    list->_VtxCurrentIdx += static_cast<unsigned int>(vtx_count);
}

} // namespace

// Shoelace sum with wrap-around. Example: (0,0),(1,0),(1,1),(0,1) gives 2, which is positive, i.e.
// clockwise on screen.
float signed_area2(std::span<const Vec2> pts) {
    float a = 0.0f;
    for (std::size_t i = 0, n = pts.size(); i < n; ++i) {
        Vec2 p = pts[i], q = pts[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

bool is_convex(std::span<const Vec2> pts) {
    const std::size_t n = pts.size();
    // Three or fewer points are always convex.
    if (n < 4)
        return true;
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 a = pts[i], b = pts[(i + 1) % n], c = pts[(i + 2) % n];
        float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // Near-collinear triples say nothing about the turn direction, so they are skipped. A
        // polygon whose turns all agree in sign, ignoring these, is convex.
        if (std::fabs(cross) < 1e-6f)
            continue;
        int s = cross > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

std::vector<std::uint32_t> triangulate(std::span<const Vec2> pts) {
    std::vector<std::uint32_t> out;
    const std::size_t n = pts.size();
    if (n < 3)
        return out;
    std::vector<std::uint32_t> idx(n);
    for (std::size_t i = 0; i < n; ++i)
        idx[i] = static_cast<std::uint32_t>(i);
    // Work clockwise on screen, where a convex corner turns with a positive cross product.
    const float orient = signed_area2(pts) >= 0.0f ? 1.0f : -1.0f;
    auto cross = [&](Vec2 a, Vec2 b, Vec2 c) {
        return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * orient;
    };
    // The test includes the edges, so a point lying on an ear's boundary also blocks that ear.
    auto inside = [&](Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
        return cross(a, b, p) >= 0.0f && cross(b, c, p) >= 0.0f && cross(c, a, p) >= 0.0f;
    };
    out.reserve((n - 2) * 3);
    // Caps the outer loop at n² passes, so input that keeps failing cannot loop forever.
    std::size_t guard = 0;
    while (idx.size() > 3 && guard < n * n) {
        ++guard;
        bool clipped = false;
        for (std::size_t i = 0; i < idx.size(); ++i) {
            // Corner b at idx[i] and its neighbours a and c in the remaining ring, with
            // wrap-around at both ends.
            std::uint32_t ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i],
                          ic = idx[(i + 1) % idx.size()];
            Vec2 a = pts[ia], b = pts[ib], c = pts[ic];
            float turn = cross(a, b, c);
            if (turn < 0.0f)
                continue; // a reflex corner is no ear
            if (turn == 0.0f) {
                // A collinear (or doubled) point adds no area: drop it.
                idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
                clipped = true;
                break;
            }
            bool empty = true;
            for (std::uint32_t j : idx) {
                if (j == ia || j == ib || j == ic)
                    continue;
                // Points at the same position as a corner (doubled vertices) do not block the ear.
                if (pts[j] == a || pts[j] == b || pts[j] == c)
                    continue;
                if (inside(pts[j], a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty)
                continue;
            // Each ear found adds one triangle and removes its tip. Example: a square gives one
            // ear, then the last three points, for 6 indices in all.
            out.insert(out.end(), {ia, ib, ic});
            idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped)
            break; // not a simple polygon: keep what was found
    }
    // The last three points are kept only if they turn convexly; a flat or reversed remainder adds
    // nothing.
    if (idx.size() == 3 && cross(pts[idx[0]], pts[idx[1]], pts[idx[2]]) > 0.0f)
        out.insert(out.end(), {idx[0], idx[1], idx[2]});
    return out;
}

Painter Painter::with_clip_rect(Rect clip) const {
    // The copy shares the list, fonts, recorder and opacity; only the clip narrows.
    Painter p = *this;
    p.clip_ = clip_.intersect(clip);
    return p;
}

bool Painter::visible(Rect bounds) const {
    // A null draw list counts as never visible. So a recording-only painter records shapes but
    // draws none.
    return list_ != nullptr && clip_.is_positive() && clip_.intersects(bounds);
}

void Painter::record(Shape s) {
    // Recording happens before any culling, so the recorder sees even shapes that are transparent
    // or off-clip.
    if (recorder_)
        recorder_->shapes.push_back(std::move(s));
}

void Painter::push_clip() {
    ImVec4 full = list_->_Data->ClipRectFullscreen;
    // Bounds the painter's clip by the list's fullscreen clip, so an unbounded clip becomes finite
    // before ImGui sees it.
    Rect c = clip_.intersect({{full.x, full.y}, {full.z, full.w}});
    // Passing false makes the painter's own clip replace the list's current one instead of being
    // intersected with it.
    list_->PushClipRect(iv(c.min), iv(c.max), false);
}

void Painter::pop_clip() {
    list_->PopClipRect();
}

void Painter::rect_filled(Rect rect, CornerRadius radius, Color32 color) {
    color = final_color(color);
    record(shape::RectFilled{rect, radius, color});
    if (color.a() == 0 || !rect.is_positive() || !visible(rect))
        return;
    push_clip();
    CornerRadius r = fitted(radius, rect);
    // Uniform radii can go through ImGui's rounded rectangle. Mixed radii need the hand-built
    // path, which stays convex, so the convex fill is enough.
    if (r.is_uniform()) {
        list_->AddRectFilled(iv(rect.min), iv(rect.max), straight(color), r.nw,
                             r.nw > 0.0f ? ImDrawFlags_RoundCornersAll
                                         : ImDrawFlags_RoundCornersNone);
    } else {
        path_rounded_rect(list_, rect, r);
        list_->PathFillConvex(straight(color));
    }
    pop_clip();
}

void Painter::rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind) {
    stroke.color = final_color(stroke.color);
    record(shape::RectStroke{rect, radius, stroke, kind});
    if (stroke.color.a() == 0 || stroke.width <= 0.0f)
        return;
    float half = stroke.width * 0.5f;
    // Moves the stroke's centre line so the stroke lies inside, across or outside the edge.
    // Example: width 2 Inside gives offset -1, so the stroke covers exactly the rect's outer 2
    // pixels.
    float offset = kind == StrokeKind::Inside ? -half : kind == StrokeKind::Outside ? half : 0.0f;
    Rect path = rect.expand(offset);
    // Visibility counts the half width beyond the path. A stroke pushed inward past a thin rect's
    // size is dropped.
    if (!visible(path.expand(half)) || path.width() < 0.0f || path.height() < 0.0f)
        return;
    push_clip();
    // The radii are shifted by the same offset so the corners stay concentric with the edge.
    path_rounded_rect(list_, path, radius.grown(offset));
    list_->PathStroke(straight(stroke.color), ImDrawFlags_Closed, stroke.width);
    pop_clip();
}

void Painter::circle_filled(Vec2 center, float radius, Color32 color) {
    color = final_color(color);
    record(shape::Circle{center, radius, color, {}});
    Rect b = Rect::from_center_size(center, splat(radius * 2.0f));
    // `!(radius > 0)` also rejects NaN. A segment count of 0 lets ImGui choose it from the radius.
    if (color.a() == 0 || !(radius > 0.0f) || !visible(b))
        return;
    push_clip();
    list_->AddCircleFilled(iv(center), radius, straight(color), 0);
    pop_clip();
}

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) {
    stroke.color = final_color(stroke.color);
    record(shape::Circle{center, radius, TRANSPARENT, stroke});
    Rect b = Rect::from_center_size(center, splat(radius * 2.0f + stroke.width));
    if (stroke.color.a() == 0 || !(radius > 0.0f) || stroke.width <= 0.0f || !visible(b))
        return;
    push_clip();
    list_->AddCircle(iv(center), radius, straight(stroke.color), 0, stroke.width);
    pop_clip();
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    stroke.color = final_color(stroke.color);
    record(shape::Line{a, b, stroke});
    Rect bounds = Rect{a, a}.union_with({b, b}).expand(stroke.width);
    if (stroke.color.a() == 0 || stroke.width <= 0.0f || !visible(bounds))
        return;
    push_clip();
    list_->AddLine(iv(a), iv(b), straight(stroke.color), stroke.width);
    pop_clip();
}

void Painter::polyline(std::span<const Vec2> points, Stroke stroke) {
    stroke.color = final_color(stroke.color);
    record(shape::Path{{points.begin(), points.end()}, false, TRANSPARENT, stroke});
    if (points.size() < 2 || stroke.color.a() == 0 || stroke.width <= 0.0f ||
        !visible(bounds_of(points).expand(stroke.width)))
        return;
    push_clip();
    // The cast below reads the span of Vec2 as ImVec2 directly, so the two types must have the
    // same layout.
    static_assert(sizeof(Vec2) == sizeof(ImVec2));
    list_->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()),
                       static_cast<int>(points.size()), straight(stroke.color), ImDrawFlags_None,
                       stroke.width);
    pop_clip();
}

void Painter::closed_line(std::span<const Vec2> points, Stroke stroke) {
    stroke.color = final_color(stroke.color);
    record(shape::Path{{points.begin(), points.end()}, true, TRANSPARENT, stroke});
    if (points.size() < 2 || stroke.color.a() == 0 || stroke.width <= 0.0f ||
        !visible(bounds_of(points).expand(stroke.width)))
        return;
    push_clip();
    list_->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()),
                       static_cast<int>(points.size()), straight(stroke.color), ImDrawFlags_Closed,
                       stroke.width);
    pop_clip();
}

void Painter::polygon_filled(std::span<const Vec2> points, Color32 color) {
    color = final_color(color);
    record(shape::Path{{points.begin(), points.end()}, true, color, {}});
    if (points.size() < 3 || color.a() == 0 || !visible(bounds_of(points)))
        return;
    push_clip();
    if (is_convex(points)) {
        // ImGui's anti-aliased fill wants the points clockwise on screen.
        if (signed_area2(points) < 0.0f) {
            std::vector<Vec2> rev(points.rbegin(), points.rend());
            list_->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(rev.data()),
                                       static_cast<int>(rev.size()), straight(color));
        } else {
            list_->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(points.data()),
                                       static_cast<int>(points.size()), straight(color));
        }
    } else {
        // Concave outlines take the triangulated fill with its own fringe.
        fill_concave(list_, points, straight(color));
    }
    pop_clip();
}

void Painter::mesh(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices) {
    shape::Mesh m;
    m.vertices.reserve(vertices.size());
    for (Vertex v : vertices)
        m.vertices.push_back({v.pos, final_color(v.color)});
    m.indices.assign(indices.begin(), indices.end());
    // A copy is taken because m is moved into the recorder on the next line.
    std::vector<Vertex> vs = m.vertices;
    record(std::move(m));
    if (vs.empty() || indices.empty() || !list_)
        return;
    Rect b = Rect::nothing();
    for (const Vertex& v : vs)
        b = b.union_with({v.pos, v.pos});
    if (!visible(b))
        return;
    push_clip();
    list_->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vs.size()));
    const auto base = static_cast<unsigned int>(list_->_VtxCurrentIdx);
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    for (const Vertex& v : vs)
        list_->PrimWriteVtx(iv(v.pos), uv, straight(v.color));
    for (std::uint32_t i : indices)
        *list_->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + (i < vs.size() ? i : 0));
    pop_clip();
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint, CornerRadius radius) {
    tint = final_color(tint);
    record(shape::Image{texture, rect, uv, tint, radius});
    if (texture.value == 0 || tint.a() == 0 || !rect.is_positive() || !visible(rect))
        return;
    push_clip();
    auto* tex = reinterpret_cast<ImTextureID>(texture.value);
    CornerRadius r = fitted(radius, rect);
    // ImGui rounds all image corners alike, so only the fitted nw radius is used.
    list_->AddImageRounded(
        tex, iv(rect.min), iv(rect.max), iv(uv.min), iv(uv.max), straight(tint), r.nw,
        r.nw > 0.0f ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersNone);
    pop_clip();
}

Rect Painter::text(Vec2 anchor, Align2 align, std::string_view text, FontId font, Color32 color) {
    // With no fonts, nothing can be measured, so the result is a zero-size rect at the anchor.
    if (text.empty() || !fonts_)
        return Rect::from_min_size(anchor, {});
    std::string cleaned;
    // `cleaned` owns the single-line copy so that `text` can view it. Measuring, recording and
    // drawing all use that cleaned text.
    if (needs_single_line(text)) {
        cleaned = single_line(text);
        text = cleaned;
    }
    Vec2 size = fonts_->measure(text, font);
    Rect rect = align.anchor_size(anchor, size);
    color = final_color(color);
    record(shape::Text{rect, std::string(text), font, color});
    if (color.a() == 0 || !visible(rect))
        return rect;
    auto [im_font, im_size] = fonts_->resolve(font);
    // A font that doesn't resolve still returns the laid-out rectangle, so layout stays the same
    // whether or not it paints.
    if (!im_font)
        return rect;
    push_clip();
    list_->AddText(im_font, im_size, iv(rect.min), straight(color), text.data(),
                   text.data() + text.size());
    pop_clip();
    return rect;
}

} // namespace fenwa::ui::toolkit
